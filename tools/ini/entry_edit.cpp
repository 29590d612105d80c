// The entry that `pelmora-ini set` writes, placed while the old text streams through.
#include "tools/ini/entry_edit.h"

#include <algorithm>
#include <utility>

namespace {

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool IsBlankUnit(char16_t unit) { return unit == u' ' || unit == u'\t'; }

bool IsBlank(std::u16string_view text) {
    return text.find_first_not_of(u" \t") == std::u16string_view::npos;
}

// The longest stretch of the line that ends at an "=" and holds none: a key without "=" that
// stands before an "=" of the line is a tail of such a stretch.
std::size_t LongestKeyIn(std::u16string_view line) {
    std::size_t longest = 0;
    std::size_t start = 0;
    for (std::size_t equals = line.find(u'='); equals != std::u16string_view::npos;
         equals = line.find(u'=', start)) {
        longest = std::max(longest, equals - start);
        start = equals + 1;
    }
    return longest;
}

// A line held longer than this is let go once it is done with, rather than kept for the next.
constexpr std::size_t kKeptLine = 1 << 16;

}  // namespace

EntryEdit::EntryEdit(std::u16string section, std::u16string key, std::u16string value,
                     UnitSink* out)
    : m_section(std::move(section)),
      m_key(std::move(key)),
      m_value(std::move(value)),
      m_header(u"[" + m_section + u"]"),
      m_newLine(m_key + u"=" + m_value),
      m_out(out),
      m_longestKey(LongestKeyIn(m_newLine)),
      m_kept(std::max(m_header.size(), m_longestKey) + 1) {}

void EntryEdit::Feed(std::u16string_view units) {
    while (!units.empty()) {
        const std::size_t lf = units.find(u'\n');
        AddToLine(units.substr(0, lf));
        if (lf == std::u16string_view::npos) return;
        EndLine(true);
        units.remove_prefix(lf + 1);
    }
}

void EntryEdit::Finish() {
    const bool lastLineFilled = m_lineSize != 0;  // a last line without a line feed
    if (lastLineFilled) EndLine(false);
    switch (m_place) {
        case Place::BeforeSection:
            if (lastLineFilled) m_out->Put(u"\r\n");
            m_out->Put(m_header);
            m_out->Put(u"\r\n");
            m_out->Put(m_newLine);
            m_out->Put(u"\r\n");
            break;
        case Place::InSection: PlaceAfterLastFilled(); break;
        case Place::Done: break;
    }
    m_place = Place::Done;
}

void EntryEdit::AddToLine(std::u16string_view units) {
    if (units.empty()) return;
    m_lineSize += units.size();
    m_beforeLast = units.size() >= 2 ? units[units.size() - 2] : m_last;
    m_last = units.back();
    switch (m_fate) {
        case Fate::Undecided:
            m_line += units;
            Decide();
            break;
        case Fate::Passing:
            if (m_line.size() < m_kept) m_line += units.substr(0, m_kept - m_line.size());
            m_out->Put(units);
            break;
        case Fate::Replaced: m_oldLine += units; break;
    }
}

void EntryEdit::Decide() {
    if (m_line.front() == u'[') {
        PlaceAfterLastFilled();
        m_place = Place::Done;
        StartPassing();
        return;
    }
    // A carriage return at the end may yet turn out to be the line end's.
    const std::size_t content = m_line.size() - (m_line.back() == u'\r' ? 1 : 0);
    while (m_blankUpTo < content && IsBlankUnit(m_line[m_blankUpTo])) ++m_blankUpTo;
    const std::u16string_view keyEquals = std::u16string_view(m_newLine).substr(0, m_key.size() + 1);
    if (StartsWith(m_line, keyEquals)) {
        m_out->Put(m_heldBlank);
        m_heldBlank.clear();
        m_out->Put(m_newLine);
        m_place = Place::Done;
        m_oldLine = std::move(m_line);
        m_fate = Fate::Replaced;
        return;
    }
    const bool mayBeTheKey = StartsWith(keyEquals, std::u16string_view(m_line).substr(0, content));
    if (m_blankUpTo < content && !mayBeTheKey) {
        // A line of the section that is not blank: the blank lines before it stay before it.
        m_out->Put(m_heldBlank);
        m_heldBlank.clear();
        StartPassing();
    }
}

void EntryEdit::StartPassing() {
    m_out->Put(m_line);
    if (m_line.size() > m_kept) m_line.resize(m_kept);
    m_fate = Fate::Passing;
}

void EntryEdit::EndLine(bool ended) {
    const bool crLf = ended && m_lineSize != 0 && m_last == u'\r';
    if (ended && !crLf) ++m_lineEndsConverted;
    const std::size_t size = m_lineSize - (crLf ? 1 : 0);
    const char16_t last = crLf ? m_beforeLast : m_last;
    switch (m_fate) {
        case Fate::Undecided: {
            const std::u16string_view text = std::u16string_view(m_line).substr(0, size);
            Weigh(text, size, last);
            InSection(text, ended);
            break;
        }
        case Fate::Passing:
            Weigh(std::u16string_view(m_line).substr(0, std::min(size, m_line.size())), size, last);
            if (ended) m_out->Put(crLf ? u"\n" : u"\r\n");
            if (m_place == Place::BeforeSection && size == m_header.size() &&
                std::u16string_view(m_line).substr(0, size) == m_header) {
                m_place = Place::InSection;
                m_lastFilledEnded = ended;
            } else if (m_place == Place::InSection) {
                m_lastFilledEnded = ended;  // a line that is not blank, passed on
            }
            break;
        case Fate::Replaced:
            if (crLf) m_oldLine.pop_back();
            if (ended) m_out->Put(u"\r\n");
            // Later entries are weighed against the old line as well.
            m_longestKey = std::max(m_longestKey, LongestKeyIn(m_oldLine));
            m_kept = std::max(m_header.size(), m_longestKey) + 1;
            break;
    }
    m_fate = m_place == Place::InSection ? Fate::Undecided : Fate::Passing;
    m_line.clear();
    if (m_line.capacity() > kKeptLine) std::u16string().swap(m_line);
    m_lineSize = 0;
    m_last = m_beforeLast = 0;
    m_blankUpTo = 0;
}

void EntryEdit::InSection(std::u16string_view text, bool ended) {
    if (StartsWith(text, u"[")) {
        PlaceAfterLastFilled();
        m_place = Place::Done;
        PutLine(text, ended);
        return;
    }
    if (IsBlank(text)) {
        m_heldBlank += text;
        if (ended) m_heldBlank += u"\r\n";
        return;
    }
    // A line that is not blank, shorter than the key and its "=" (longer ones are decided as
    // they come).
    m_out->Put(m_heldBlank);
    m_heldBlank.clear();
    PutLine(text, ended);
    m_lastFilledEnded = ended;
}

void EntryEdit::PlaceAfterLastFilled() {
    if (!m_lastFilledEnded) m_out->Put(u"\r\n");
    m_out->Put(m_newLine);
    m_out->Put(u"\r\n");
    m_out->Put(m_heldBlank);
    std::u16string().swap(m_heldBlank);
}

// Entries are found as the launcher's own form has them: a KEY= line under a line [NAME].
void EntryEdit::Weigh(std::u16string_view text, std::size_t size, char16_t last) {
    if (size > 2 && text.front() == u'[' && last == u']') {
        m_underSection = size == m_header.size() && text == m_header;
        return;
    }
    if (!m_underSection || text.empty()) return;
    // A key longer than m_kept stands in neither line, and so is not looked for.
    const std::size_t equals = text.find(u'=');
    if (equals == 0 || equals == std::u16string_view::npos) return;
    const std::u16string_view key = text.substr(0, equals);
    if (key == m_key || key.size() > m_longestKey) return;
    std::u16string probe(key);
    probe += u'=';
    const bool standsInAChangedLine =
        m_newLine.find(probe) != std::u16string::npos ||
        m_oldLine.find(probe) != std::u16string::npos;
    if (standsInAChangedLine && m_weighed.insert(std::u16string(key)).second) {
        m_keysToWeigh.emplace_back(key);
    }
}

void EntryEdit::PutLine(std::u16string_view text, bool ended) {
    m_out->Put(text);
    if (ended) m_out->Put(u"\r\n");
}
