// A settings file's bytes held in memory, asked the settings reader's questions by the reader's
// own rules (settings/ini_rules.h) without a file: for pelmora-ini, which holds the bytes already
// and asks many questions of them. The launcher reads its settings through settings/ini_reader.h
// alone; this touches neither the seam nor its heap.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One question for IniText::ReadStrings: a key of a section, as views of names the caller keeps
// (pelmora-ini asks about every entry of a file, and copies of their names would cost more than
// the file).
struct IniEntryName {
    std::u16string_view section;
    std::u16string_view key;
};

class IniText {
public:
    // The whole file, its byte-order mark included. Bytes the file operations would take as no
    // settings text (fewer than 2, no mark FF FE, more than one read takes) answer nothing.
    explicit IniText(std::string_view fileBytes);
    // The units after the mark, read where they are: the caller keeps them, unchanged, for as
    // long as this object is asked. A u16string ends in a zero unit, where the rules stop.
    explicit IniText(const std::u16string& unitsAfterMark);

    // Names end at their first zero unit, as the file operations' C strings do; an empty name
    // finds nothing.

    // What IniSectionExists answers for a file of these bytes that may be opened for writing.
    bool SectionExists(std::u16string_view section) const;
    // What IniReadString delivers for a file of these bytes, or nothing. The value lies in this
    // object's memory.
    std::optional<std::u16string_view> ReadString(std::u16string_view section,
                                                  std::u16string_view key) const;
    // ReadString of every entry, answer i for entry i, in one pass over the text for the headers
    // of all sections and one over each section's body for all its keys, so that asking about
    // every entry of a file costs time linear in its size. Only a section name that holds a line
    // feed, or a key that holds a line feed or "=", is looked for on its own.
    std::vector<std::optional<std::u16string_view>> ReadStrings(
        const std::vector<IniEntryName>& entries) const;

private:
    // The units after the mark (an odd last byte a unit of its own), then a zero unit, when this
    // object made them from a file's bytes.
    std::u16string m_own;
    // The text the rules read, ended by a zero unit; null for bytes that are no settings text.
    const char16_t* m_text = nullptr;
};
