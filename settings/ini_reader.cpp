// The settings file reader. One code path loads the file for every operation; the two header
// rules differ only in what may follow the closing bracket.
#include "settings/ini_reader.h"

#include <cstring>
#include <string_view>

#include "platform/seam.h"

namespace {

// The file's bytes in memory from the seam's heap, freed on every path.
class FileText {
public:
    FileText() = default;
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;
    // Only a buffer that was had is freed: a call that ends before the allocation makes no
    // free of its own.
    ~FileText() {
        if (m_buffer != nullptr) platform::MemoryFree(m_buffer);
    }

    // Opens, reads whole and closes the file, then checks the byte-order mark. 1 on success.
    int Load(const char16_t* path, std::uint32_t access);
    std::u16string_view Text() const { return m_text; }

private:
    void* m_buffer = nullptr;
    std::u16string_view m_text;
};

int FileText::Load(const char16_t* path, std::uint32_t access) {
    if (platform::FileFind(path) == 0) return 0;
    const platform::Handle file =
        platform::FileOpen(path, access, platform::FILE_SHARE_READ, platform::OPEN_EXISTING,
                           platform::FILE_ATTRIBUTE_NORMAL);
    if (file == 0) return 0;
    const std::int64_t size = platform::FileSize(file);
    // The read takes the whole size at once, so the size must fit one read.
    if (size < 2 || size > 0x7FFFFFF0) {
        platform::FileClose(file);
        return 0;
    }
    // Room for at least one whole zero unit after the last byte, whatever the size's parity.
    const auto bytes = static_cast<std::size_t>(size);
    m_buffer = platform::MemoryAlloc(bytes + 4);
    if (m_buffer == nullptr) {
        platform::FileClose(file);
        return 0;
    }
    std::uint32_t delivered = 0;
    if (platform::FileRead(file, m_buffer, static_cast<std::uint32_t>(bytes), &delivered) == 0) {
        platform::FileClose(file);
        return 0;
    }
    platform::FileClose(file);

    // Bytes not delivered stay zero and so end the text.
    const auto* raw = static_cast<const unsigned char*>(m_buffer);
    if (raw[0] != 0xFF || raw[1] != 0xFE) return 0;
    const auto* units = reinterpret_cast<const char16_t*>(raw + 2);
    std::size_t length = 0;
    while (units[length] != 0) ++length;
    m_text = std::u16string_view(units, length);
    return 1;
}

enum class HeaderRule {
    CarriageReturnOrEnd,  // IniSectionExists
    LineEnd,              // IniReadString: end, LF, or CR LF
};

bool HeaderEndsRight(std::u16string_view text, std::size_t afterBracket, HeaderRule rule) {
    if (afterBracket == text.size()) return true;
    const char16_t next = text[afterBracket];
    if (rule == HeaderRule::CarriageReturnOrEnd) return next == u'\r';
    if (next == u'\n') return true;
    return next == u'\r' && afterBracket + 1 < text.size() && text[afterBracket + 1] == u'\n';
}

// The position just after the section's closing bracket, or npos when there is no header.
std::size_t FindSectionBody(std::u16string_view text, std::u16string_view section,
                            HeaderRule rule) {
    std::size_t at = text.find(section);
    while (at != std::u16string_view::npos) {
        const std::size_t close = at + section.size();
        const bool opened = at >= 1 && text[at - 1] == u'[' && (at == 1 || text[at - 2] == u'\n');
        if (opened && close < text.size() && text[close] == u']' &&
            HeaderEndsRight(text, close + 1, rule)) {
            return close + 1;
        }
        at = text.find(section, at + 1);
    }
    return std::u16string_view::npos;
}

// The body ends at the first opening bracket that directly follows a line feed.
std::size_t FindBodyEnd(std::u16string_view text, std::size_t body) {
    std::size_t at = text.find(u'[', body);
    while (at != std::u16string_view::npos) {
        if (at > 0 && text[at - 1] == u'\n') return at;
        at = text.find(u'[', at + 1);
    }
    return text.size();
}

bool Present(const char16_t* s) { return s != nullptr && *s != 0; }

}  // namespace

int IniSectionExists(const char16_t* section, const char16_t* path) {
    if (!Present(section) || path == nullptr) return 0;
    FileText file;
    if (file.Load(path, platform::GENERIC_READ | platform::GENERIC_WRITE) == 0) return 0;
    return FindSectionBody(file.Text(), section, HeaderRule::CarriageReturnOrEnd) !=
                   std::u16string_view::npos
               ? 1
               : 0;
}

int IniReadString(const char16_t* section, const char16_t* key, std::u16string* value,
                  const char16_t* path) {
    if (!Present(section) || path == nullptr || !Present(key) || value == nullptr) return 0;
    FileText file;
    if (file.Load(path, platform::GENERIC_READ) == 0) return 0;
    const std::u16string_view text = file.Text();
    const std::size_t body = FindSectionBody(text, section, HeaderRule::LineEnd);
    if (body == std::u16string_view::npos) return 0;
    const std::size_t bodyEnd = FindBodyEnd(text, body);

    const std::u16string_view k(key);
    std::size_t at = text.find(k, body);
    while (at != std::u16string_view::npos && at < bodyEnd) {
        const std::size_t equals = at + k.size();
        if (equals < text.size() && text[equals] == u'=') {
            const std::size_t start = equals + 1;
            std::size_t end = text.find(u'\n', start);
            if (end == std::u16string_view::npos) {
                end = text.size();  // the last line: a lone carriage return stays in the value
            } else if (end > start && text[end - 1] == u'\r') {
                --end;
            }
            const std::size_t length = end - start;
            // The value is delivered in a buffer of its own; failing to get one delivers nothing.
            auto* copy = static_cast<char16_t*>(platform::MemoryAlloc((length + 1) * sizeof(char16_t)));
            if (copy == nullptr) return 0;
            std::memcpy(copy, text.data() + start, length * sizeof(char16_t));
            value->assign(copy, length);
            platform::MemoryFree(copy);
            return 1;
        }
        at = text.find(k, at + 1);
    }
    return 0;
}

int IniReadInt(const char16_t* section, const char16_t* key, std::int32_t* value,
               const char16_t* path) {
    if (value == nullptr) return 0;
    std::u16string text;
    if (IniReadString(section, key, &text, path) == 0) return 0;

    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulated as a magnitude up to just past the 32-bit range, then saturated.
    constexpr std::int64_t kLimit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - u'0');
        if (magnitude > kLimit) magnitude = kLimit;
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT32_MAX) {
        *value = INT32_MAX;
    } else if (signedValue < INT32_MIN) {
        *value = INT32_MIN;
    } else {
        *value = static_cast<std::int32_t>(signedValue);
    }
    return 1;
}
