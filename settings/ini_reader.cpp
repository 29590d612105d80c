// The settings file reader. One code path loads the file for every operation; the matching is
// settings/ini_rules.h, where the two header rules differ only in what may follow the closing
// bracket.
#include "settings/ini_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/seam.h"
#include "settings/ini_rules.h"

// The text's units are the file's UTF-16LE bytes as they lie in the buffer.
static_assert(std::endian::native == std::endian::little,
              "the settings reader reads little-endian units in place");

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
    // The text's units, ended by a zero unit inside the buffer.
    const char16_t* Text() const { return m_units; }

private:
    void* m_buffer = nullptr;
    const char16_t* m_units = nullptr;
};

int FileText::Load(const char16_t* path, std::uint32_t access) {
    if (platform::FileFind(path) == 0) return 0;
    const platform::Handle file =
        platform::FileOpen(path, access, platform::FILE_SHARE_READ, platform::OPEN_EXISTING,
                           platform::FILE_ATTRIBUTE_NORMAL);
    if (file == 0) return 0;
    const std::int64_t size = platform::FileSize(file);
    if (size < 2 || size > kIniLargestFile) {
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
    return 1;
}

bool Present(const char16_t* s) { return s != nullptr && *s != 0; }

}  // namespace

int IniSectionExists(const char16_t* section, const char16_t* path) {
    if (!Present(section) || path == nullptr) return 0;
    FileText file;
    if (file.Load(path, platform::GENERIC_READ | platform::GENERIC_WRITE) == 0) return 0;
    return ini_rules::FindSectionBody(file.Text(), section,
                                      ini_rules::HeaderRule::CarriageReturnOrEnd) != nullptr
               ? 1
               : 0;
}

int IniReadString(const char16_t* section, const char16_t* key, std::u16string* value,
                  const char16_t* path) {
    if (!Present(section) || path == nullptr || !Present(key) || value == nullptr) return 0;
    FileText file;
    if (file.Load(path, platform::GENERIC_READ) == 0) return 0;
    const char16_t* body =
        ini_rules::FindSectionBody(file.Text(), section, ini_rules::HeaderRule::LineEnd);
    if (body == nullptr) return 0;
    ini_rules::Value found{};
    if (!ini_rules::FindEntry(body, key, &found)) return 0;

    // The value is delivered in a buffer of its own; failing to get one delivers nothing.
    const auto length = static_cast<std::size_t>(found.end - found.begin);
    auto* copy = static_cast<char16_t*>(platform::MemoryAlloc((length + 1) * sizeof(char16_t)));
    if (copy == nullptr) return 0;
    std::memcpy(copy, found.begin, length * sizeof(char16_t));
    value->assign(copy, length);
    platform::MemoryFree(copy);
    return 1;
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
