// The entry that `pelmora-ini set` writes, placed while the old text streams through.
#include "tools/ini/entry_edit.h"

#include <utility>

namespace {

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool IsBlank(std::u16string_view text) {
    return text.find_first_not_of(u" \t") == std::u16string_view::npos;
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
      m_out(out) {}

void EntryEdit::Feed(std::u16string_view units) {
    if (!units.empty()) m_anyLine = true;
    while (!units.empty()) {
        const std::size_t lf = units.find(u'\n');
        if (lf == std::u16string_view::npos) {
            m_line += units;
            return;
        }
        m_line += units.substr(0, lf);
        EndLine(true);
        units.remove_prefix(lf + 1);
    }
}

void EntryEdit::Finish() {
    const bool lastLineFilled = !m_line.empty();  // a last line without a line feed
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

void EntryEdit::EndLine(bool ended) {
    std::u16string_view text = m_line;
    bool crLf = false;
    if (ended) {
        crLf = !text.empty() && text.back() == u'\r';
        if (crLf) text.remove_suffix(1);
        if (!crLf) ++m_lineEndsConverted;
    }
    Weigh(text);
    switch (m_place) {
        case Place::BeforeSection:
            PutLine(text, ended);
            if (text == m_header) {
                m_place = Place::InSection;
                m_lastFilledEnded = ended;
            }
            break;
        case Place::InSection: InSection(text, ended); break;
        case Place::Done: PutLine(text, ended); break;
    }
    if (m_changedALine && !m_oldLineKept) {
        // The line just changed: kept whole for Weigh, without a copy.
        m_oldLine = std::move(m_line);
        if (crLf) m_oldLine.pop_back();
        m_oldLineKept = true;
    }
    m_line.clear();
    if (m_line.capacity() > kKeptLine) std::u16string().swap(m_line);
}

void EntryEdit::InSection(std::u16string_view text, bool ended) {
    if (StartsWith(text, u"[")) {
        PlaceAfterLastFilled();
        m_place = Place::Done;
        PutLine(text, ended);
        return;
    }
    if (StartsWith(text, m_key) && text.size() > m_key.size() && text[m_key.size()] == u'=') {
        m_out->Put(m_heldBlank);
        m_heldBlank.clear();
        PutLine(m_newLine, ended);
        m_changedALine = true;
        m_place = Place::Done;
        return;
    }
    if (IsBlank(text)) {
        m_heldBlank += text;
        if (ended) m_heldBlank += u"\r\n";
        return;
    }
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
void EntryEdit::Weigh(std::u16string_view text) {
    if (text.size() > 2 && text.front() == u'[' && text.back() == u']') {
        m_underSection = text.substr(1, text.size() - 2) == m_section;
        return;
    }
    const std::size_t equals = text.find(u'=');
    if (!m_underSection || equals == 0 || equals == std::u16string_view::npos) return;
    const std::u16string_view key = text.substr(0, equals);
    if (key == m_key) return;
    std::u16string probe(key);
    probe += u'=';
    const bool standsInAChangedLine =
        m_newLine.find(probe) != std::u16string::npos ||
        (m_changedALine && m_oldLine.find(probe) != std::u16string::npos);
    if (standsInAChangedLine && m_weighed.insert(std::u16string(key)).second) {
        m_keysToWeigh.emplace_back(key);
    }
}

void EntryEdit::PutLine(std::u16string_view text, bool ended) {
    m_out->Put(text);
    if (ended) m_out->Put(u"\r\n");
}
