// The change `pelmora-ini set` makes to a settings file's text, made while the old text streams
// through: the new text leaves as the old comes in, so that only the line at hand (and blank
// lines that may yet have the entry put before them) is held, never the file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Where the new text's units go, piece by piece, in order.
class UnitSink {
public:
    virtual void Put(std::u16string_view units) = 0;

protected:
    ~UnitSink() = default;
};

// The entry goes where a plain reading of the file puts it: the first KEY= line of the first
// [SECTION], else after the last line of that section that is not blank, else a new section at
// the end. A line feed alone hides every header from the launcher's section test, so every one
// becomes CR LF; nothing else of any line changes. Whether the launcher reads the entry there is
// for its reader to say afterwards.
class EntryEdit {
public:
    EntryEdit(std::u16string section, std::u16string key, std::u16string value, UnitSink* out);
    EntryEdit(const EntryEdit&) = delete;
    EntryEdit& operator=(const EntryEdit&) = delete;

    // The next units of the old text (after its byte-order mark), in any pieces.
    void Feed(std::u16string_view units);
    // The old text has ended: the rest of the new text goes out.
    void Finish();

    // How many lone line feeds became CR LF.
    std::size_t LineEndsConverted() const { return m_lineEndsConverted; }
    // The other keys of the section, each once in the order of its first entry, whose reading
    // the change may alter. The new text differs from the old in one line only (line ends
    // aside, which no reading sees): the line changed or put in. A key the launcher reads from
    // its first "KEY=" in the section, and no key holds a line feed, so the change can alter
    // only a key that stands before "=" in the old line or in the new one. Every entry under a
    // header [SECTION] is weighed so, wherever that header stands.
    const std::vector<std::u16string>& KeysToWeigh() const { return m_keysToWeigh; }

private:
    enum class Place { BeforeSection, InSection, Done };
    // What becomes of the line being read: held until its place in the section is known, passed
    // on as it comes (a short start of it kept for Weigh), or the old line of the entry, kept
    // whole for Weigh while the new one takes its place.
    enum class Fate { Undecided, Passing, Replaced };

    void AddToLine(std::u16string_view units);
    // Settles an undecided line's fate as soon as its first units tell it.
    void Decide();
    void StartPassing();
    void EndLine(bool ended);
    // A whole line of the section whose entry is still to be placed.
    void InSection(std::u16string_view text, bool ended);
    // Puts the entry after the last line that is not blank, then the blank lines held back.
    void PlaceAfterLastFilled();
    // `text` is the start of a line of `size` units, at least m_kept of them when it is longer.
    void Weigh(std::u16string_view text, std::size_t size, char16_t last);
    void PutLine(std::u16string_view text, bool ended);

    const std::u16string m_section, m_key, m_value;
    const std::u16string m_header;    // [SECTION]
    const std::u16string m_newLine;   // KEY=VALUE
    UnitSink* m_out;

    Place m_place = Place::BeforeSection;
    Fate m_fate = Fate::Passing;
    std::u16string m_line;            // the line read so far, or its start when passing
    std::size_t m_lineSize = 0;       // its units so far
    char16_t m_last = 0, m_beforeLast = 0;  // its last two units
    std::size_t m_blankUpTo = 0;      // its first units known to be spaces or tabs
    bool m_lastFilledEnded = true;    // the last line of the section that is not blank ended
    std::u16string m_heldBlank;       // blank lines after it, with their CR LF
    bool m_underSection = false;      // the lines follow a header [SECTION]
    std::u16string m_oldLine;         // the line that was KEY=, once changed
    // The longest key that can stand before "=" in the new or the old line, and how much of a
    // passing line is kept to tell its key and whether it is the header.
    std::size_t m_longestKey = 0;
    std::size_t m_kept = 0;
    std::size_t m_lineEndsConverted = 0;
    std::vector<std::u16string> m_keysToWeigh;
    std::unordered_set<std::u16string> m_weighed;
};
