// The settings file reader. One code path loads the file for every operation; the two header
// rules differ only in what may follow the closing bracket.
#include "settings/ini_reader.h"

#include <cstdint>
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
    // The text's units, ended by a zero unit that always lies before Limit(), the end of the
    // buffer's whole units.
    const char16_t* Text() const { return m_units; }
    const char16_t* Limit() const { return m_limit; }

private:
    void* m_buffer = nullptr;
    const char16_t* m_units = nullptr;
    const char16_t* m_limit = nullptr;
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
    m_units = reinterpret_cast<const char16_t*>(raw + 2);
    m_limit = m_units + (bytes + 2) / 2;
    return 1;
}

// The first unit from p on that is `unit` or zero, which comes before `limit`. Four units a step
// in 64-bit words while four fit before the limit: a word holds a zero lane when (w - 1s) & ~w
// has a lane's top bit set (a false hit occurs only beside a true one), and a lane equal to
// `unit` is a zero lane of w ^ pattern.
const char16_t* FindUnitOrEnd(const char16_t* p, const char16_t* limit, char16_t unit) {
    constexpr std::uint64_t kOnes = 0x0001000100010001;
    constexpr std::uint64_t kTops = 0x8000800080008000;
    const std::uint64_t pattern = kOnes * unit;
    for (; limit - p >= 4; p += 4) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        const std::uint64_t x = w ^ pattern;
        if ((((w - kOnes) & ~w) | ((x - kOnes) & ~x)) & kTops) break;
    }
    while (*p != unit && *p != 0) ++p;
    return p;
}

enum class HeaderRule {
    CarriageReturnOrEnd,  // IniSectionExists
    LineEnd,              // IniReadString: end, LF, or CR LF
};

// At the unit after a header's closing bracket; the text ends in a zero unit, so a unit after a
// non-zero one can always be read.
bool HeaderEndsRight(const char16_t* after, HeaderRule rule) {
    if (after[0] == 0) return true;
    if (rule == HeaderRule::CarriageReturnOrEnd) return after[0] == u'\r';
    if (after[0] == u'\n') return true;
    return after[0] == u'\r' && after[1] == u'\n';
}

// At an opening bracket: the section's name, then the closing bracket and what the rule allows.
// The comparison stops at the text's zero unit, since a name holds none.
const char16_t* HeaderBody(const char16_t* bracket, std::u16string_view section, HeaderRule rule) {
    const char16_t* p = bracket + 1;
    for (const char16_t u : section) {
        if (*p != u) return nullptr;
        ++p;
    }
    if (*p != u']' || !HeaderEndsRight(p + 1, rule)) return nullptr;
    return p + 1;
}

// The unit just after the section's closing bracket, or null when there is no header. Only an
// opening bracket that begins the text or follows a line feed can open one.
const char16_t* FindSectionBody(const FileText& file, std::u16string_view section,
                                HeaderRule rule) {
    const char16_t* text = file.Text();
    if (*text == u'[') {
        if (const char16_t* body = HeaderBody(text, section, rule)) return body;
    }
    for (const char16_t* p = text; *p != 0 && *(p = FindUnitOrEnd(p + 1, file.Limit(), u'[')) != 0;) {
        if (p[-1] != u'\n') continue;
        if (const char16_t* body = HeaderBody(p, section, rule)) return body;
    }
    return nullptr;
}

// The body ends at the first opening bracket that directly follows a line feed, or at the end.
const char16_t* FindBodyEnd(const FileText& file, const char16_t* body) {
    const char16_t* p = body;
    while (*(p = FindUnitOrEnd(p, file.Limit(), u'[')) != 0 && p[-1] != u'\n') ++p;
    return p;
}

bool Present(const char16_t* s) { return s != nullptr && *s != 0; }

}  // namespace

int IniSectionExists(const char16_t* section, const char16_t* path) {
    if (!Present(section) || path == nullptr) return 0;
    FileText file;
    if (file.Load(path, platform::GENERIC_READ | platform::GENERIC_WRITE) == 0) return 0;
    return FindSectionBody(file, section, HeaderRule::CarriageReturnOrEnd) != nullptr ? 1 : 0;
}

int IniReadString(const char16_t* section, const char16_t* key, std::u16string* value,
                  const char16_t* path) {
    if (!Present(section) || path == nullptr || !Present(key) || value == nullptr) return 0;
    FileText file;
    if (file.Load(path, platform::GENERIC_READ) == 0) return 0;
    const char16_t* body = FindSectionBody(file, section, HeaderRule::LineEnd);
    if (body == nullptr) return 0;
    const char16_t* bodyEnd = FindBodyEnd(file, body);

    // An occurrence of the key must begin inside the body; its "=" may lie just past the body's
    // end, so the text is searched up to the key's length and one unit further, or to its end.
    const std::u16string_view k(key);
    std::size_t tail = 0;
    while (tail <= k.size() && bodyEnd[tail] != 0) ++tail;
    const std::u16string_view text(body, static_cast<std::size_t>(bodyEnd - body) + tail);
    const std::size_t bodyLength = static_cast<std::size_t>(bodyEnd - body);
    std::size_t at = text.find(k);
    while (at != std::u16string_view::npos && at < bodyLength) {
        const std::size_t equals = at + k.size();
        if (equals < text.size() && text[equals] == u'=') {
            const char16_t* start = body + equals + 1;
            const char16_t* end = FindUnitOrEnd(start, file.Limit(), u'\n');
            // The last line keeps a lone carriage return in the value.
            if (*end == u'\n' && end > start && end[-1] == u'\r') --end;
            const auto length = static_cast<std::size_t>(end - start);
            // The value is delivered in a buffer of its own; failing to get one delivers nothing.
            auto* copy = static_cast<char16_t*>(platform::MemoryAlloc((length + 1) * sizeof(char16_t)));
            if (copy == nullptr) return 0;
            std::memcpy(copy, start, length * sizeof(char16_t));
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
