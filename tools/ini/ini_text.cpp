// A settings file's bytes in memory, read by the settings reader's rules.
#include "tools/ini/ini_text.h"

#include <cstdint>
#include <unordered_map>

#include "settings/ini_reader.h"
#include "settings/ini_rules.h"
#include "tools/ini/settings_text.h"

namespace {

using ini_rules::HeaderRule;

std::u16string_view Name(std::u16string_view name) { return name.substr(0, name.find(u'\0')); }

bool Holds(std::u16string_view text, char16_t unit) {
    return text.find(unit) != std::u16string_view::npos;
}

std::u16string_view View(const ini_rules::Value& value) {
    return {value.begin, static_cast<std::size_t>(value.end - value.begin)};
}

// The first line-start bracket at or after `from`, or the text's zero unit.
const char16_t* FindLineStartBracket(const char16_t* text, const char16_t* from) {
    while (*from != 0 && !ini_rules::StartsALine(text, from)) ++from;
    return from;
}

// The first line feed at or after `from`, or the text's zero unit.
const char16_t* FindLineFeed(const char16_t* from) {
    while (*from != 0 && *from != u'\n') ++from;
    return from;
}

// The keys of one body asked at once. A key without "=" and line feed that ends at an "=" lies
// between that "=" and the one or the line feed before it, so it is a tail of that stretch: the
// keys are kept backwards in a trie, and each "=" of the body walks it back from there. The
// stretches do not overlap, so the walks together read the body once.
class KeysOfABody {
public:
    // Adds a key; its answer is answer(index) once Find has run.
    void Add(std::u16string_view key, std::size_t index) {
        std::uint32_t node = 0;
        for (std::size_t i = key.size(); i-- > 0;) {
            const auto [it, added] = m_next.try_emplace(Edge(node, key[i]),
                                                        static_cast<std::uint32_t>(m_keyAt.size()));
            if (added) m_keyAt.push_back(kNone);
            node = it->second;
        }
        m_keyAt[node] = index;
        ++m_left;
    }

    // Calls found(index, value) for the first entry of each key in [body, bodyEnd).
    template <typename Found>
    void Find(const char16_t* body, const char16_t* bodyEnd, Found&& found) {
        for (const char16_t* equals = body; equals < bodyEnd && m_left > 0; ++equals) {
            if (*equals != u'=') continue;
            std::uint32_t node = 0;
            for (const char16_t* p = equals; p > body;) {
                const auto it = m_next.find(Edge(node, *--p));
                if (it == m_next.end()) break;
                node = it->second;
                std::size_t& index = m_keyAt[node];
                if (index == kNone || index == kFound) continue;
                found(index, ini_rules::ValueAt(equals));
                index = kFound;
                --m_left;
            }
        }
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    static constexpr std::size_t kFound = static_cast<std::size_t>(-2);

    static std::uint64_t Edge(std::uint32_t node, char16_t unit) {
        return (std::uint64_t{node} << 16) | unit;
    }

    std::unordered_map<std::uint64_t, std::uint32_t> m_next;  // (node, unit) to the next node
    std::vector<std::size_t> m_keyAt{kNone};                  // a node's key, kNone or kFound
    std::size_t m_left = 0;
};

}  // namespace

IniText::IniText(std::string_view fileBytes) {
    // As the file operations load a file: the size must fit one read, the mark must be there.
    if (fileBytes.size() < 2 || fileBytes.size() > static_cast<std::size_t>(kIniLargestFile)) return;
    if (static_cast<unsigned char>(fileBytes[0]) != 0xFF ||
        static_cast<unsigned char>(fileBytes[1]) != 0xFE) {
        return;
    }
    m_own = UnitsAfterMark(fileBytes);
    m_text = m_own.c_str();
}

IniText::IniText(const std::u16string& unitsAfterMark) : m_text(unitsAfterMark.c_str()) {}

bool IniText::SectionExists(std::u16string_view section) const {
    section = Name(section);
    if (m_text == nullptr || section.empty()) return false;
    return ini_rules::FindSectionBody(m_text, section, HeaderRule::CarriageReturnOrEnd) != nullptr;
}

std::optional<std::u16string_view> IniText::ReadString(std::u16string_view section,
                                                       std::u16string_view key) const {
    section = Name(section);
    key = Name(key);
    if (m_text == nullptr || section.empty() || key.empty()) return std::nullopt;
    const char16_t* body = ini_rules::FindSectionBody(m_text, section, HeaderRule::LineEnd);
    ini_rules::Value value{};
    if (body == nullptr || !ini_rules::FindEntry(body, key, &value)) return std::nullopt;
    return View(value);
}

std::vector<std::optional<std::u16string_view>> IniText::ReadStrings(
    const std::vector<IniEntryName>& entries) const {
    std::vector<std::optional<std::u16string_view>> answers(entries.size());
    if (m_text == nullptr) return answers;
    const char16_t* text = m_text;

    // The sections asked, each with its first header's body and the entries asked of it: one
    // node a section and one number an entry, so that asking about every entry of a file costs
    // less memory than the file.
    struct Section {
        bool placed = false;
        const char16_t* body = nullptr;
        std::vector<std::uint32_t> asked;
    };
    std::unordered_map<std::u16string_view, Section> sections;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::u16string_view section = Name(entries[i].section);
        if (!section.empty() && !Name(entries[i].key).empty()) {
            sections[section].asked.push_back(static_cast<std::uint32_t>(i));
        }
    }

    // A header of a name without a line feed stands on one line, which ends right after the
    // name's closing bracket: so each line-start bracket names the one section whose header it
    // may be, and one pass over them places all such sections.
    std::size_t unplaced = 0;
    for (auto& [name, section] : sections) {
        if (Holds(name, u'\n')) {
            section.body = ini_rules::FindSectionBody(text, name, HeaderRule::LineEnd);
            section.placed = true;
        } else {
            ++unplaced;
        }
    }
    for (const char16_t* p = text; unplaced > 0;) {
        p = FindLineStartBracket(text, p);
        if (*p == 0) break;
        const char16_t* lineEnd = FindLineFeed(p + 1);
        const char16_t* close = *lineEnd == u'\n' && lineEnd[-1] == u'\r' ? lineEnd - 2 : lineEnd - 1;
        if (close > p + 1 && *close == u']') {
            const auto it = sections.find(
                std::u16string_view(p + 1, static_cast<std::size_t>(close - p - 1)));
            if (it != sections.end() && !it->second.placed) {
                // The rule itself decides; the line only said which section to ask about.
                it->second.body = ini_rules::HeaderBody(p, it->first, HeaderRule::LineEnd);
                if (it->second.body != nullptr) {
                    it->second.placed = true;
                    --unplaced;
                }
            }
        }
        p = lineEnd;
    }

    // The bodies of different headers do not overlap, so these passes together read the text
    // about once. A key asked more than once is looked for once.
    for (auto& [name, section] : sections) {
        if (section.body == nullptr) continue;
        std::unordered_map<std::u16string_view, std::size_t> keyNumbers;  // key to its number
        std::vector<std::optional<std::u16string_view>> found;             // by key number
        KeysOfABody keys;
        for (const std::uint32_t i : section.asked) {
            const std::u16string_view key = Name(entries[i].key);
            const auto [it, added] = keyNumbers.try_emplace(key, found.size());
            if (!added) continue;
            found.emplace_back();
            if (Holds(key, u'=') || Holds(key, u'\n')) {
                ini_rules::Value value{};
                if (ini_rules::FindEntry(section.body, key, &value)) found.back() = View(value);
            } else {
                keys.Add(key, it->second);
            }
        }
        keys.Find(section.body, ini_rules::FindBodyEnd(section.body),
                  [&](std::size_t k, const ini_rules::Value& value) { found[k] = View(value); });
        for (const std::uint32_t i : section.asked) answers[i] = found[keyNumbers.at(Name(entries[i].key))];
    }
    return answers;
}
