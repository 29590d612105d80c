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

    void EndLine(bool ended);
    // A line of the section whose entry is still to be placed.
    void InSection(std::u16string_view text, bool ended);
    // Puts the entry after the last line that is not blank, then the blank lines held back.
    void PlaceAfterLastFilled();
    void Weigh(std::u16string_view text);
    void PutLine(std::u16string_view text, bool ended);

    const std::u16string m_section, m_key, m_value;
    const std::u16string m_header;    // [SECTION]
    const std::u16string m_newLine;   // KEY=VALUE
    UnitSink* m_out;

    Place m_place = Place::BeforeSection;
    std::u16string m_line;            // the line being read, its line feed not yet come
    bool m_anyLine = false;           // a line has ended, or a unit come
    bool m_lastFilledEnded = true;    // the last line of the section that is not blank ended
    std::u16string m_heldBlank;       // blank lines after it, with their CR LF
    bool m_underSection = false;      // the lines follow a header [SECTION]
    std::u16string m_oldLine;         // the line that was KEY=, once changed
    bool m_changedALine = false;
    bool m_oldLineKept = false;
    std::size_t m_lineEndsConverted = 0;
    std::vector<std::u16string> m_keysToWeigh;
    std::unordered_set<std::u16string> m_weighed;
};
