// The program's environment and its appended files, on Windows.
#include "platform/win32/win32_backend.h"

#include "platform/common/program_io.h"

#include <string>

#include "platform/text.h"

namespace platform {

std::optional<std::u16string> EnvironmentValue(const char16_t* name) {
    const DWORD size = GetEnvironmentVariableW(Wide(name), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::u16string value(size, u'\0');
    const DWORD got = GetEnvironmentVariableW(Wide(name), Wide(value.data()), size);
    if (got >= size) return std::nullopt;  // changed in between
    value.resize(got);
    return value;
}

std::u16string SystemWords(DWORD error) {
    wchar_t* text = nullptr;
    constexpr DWORD kFlags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                             FORMAT_MESSAGE_IGNORE_INSERTS;
    const DWORD n =
        FormatMessageW(kFlags, nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string words;
    if (n != 0 && text != nullptr) words.assign(reinterpret_cast<const char16_t*>(text), n);
    LocalFree(text);
    while (!words.empty() && (words.back() == u'\r' || words.back() == u'\n' ||
                              words.back() == u' ' || words.back() == u'.')) {
        words.pop_back();
    }
    return words;
}

std::string SystemReason(DWORD error) {
    const std::u16string words = SystemWords(error);
    return words.empty() ? "error " + std::to_string(error) : Utf16ToUtf8(words);
}

namespace {

// Writes all of the bytes, in pieces a console takes too: false when a write failed.
bool WriteWhole(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = bytes.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(bytes.size());
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

void ToStandardError(std::string_view text) {
    const HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    WriteWhole(out, text);
}

// To the standard error a console or a redirect gave the program, and to the debug output,
// where a Windows program without a console says what it has to say.
void SayToUser(std::string_view line) {
    const std::string text = std::string(line) + "\n";
    ToStandardError(text);
    OutputDebugStringW(Wide(Utf8ToUtf16(text).c_str()));
}

// Not inheritable, so the viewer never holds the file; shared for writing, so that the lines of
// several programs appending to one file stay whole.
bool AppendFile::Open(std::u16string_view path, std::string* why) {
    Close();
    const std::u16string zeroEnded(path);
    const auto open = [&](DWORD access) {
        return CreateFileW(Wide(zeroEnded.c_str()), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    // Reading too, where the file allows it, to see whether its last line was cut short.
    HANDLE file = open(FILE_APPEND_DATA | FILE_READ_DATA);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        file = open(FILE_APPEND_DATA);
    }
    if (file == INVALID_HANDLE_VALUE) {
        *why = SystemReason(GetLastError());
        return false;
    }
    m_handle = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool AppendFile::Append(std::string_view bytes, std::string* why) {
    if (m_handle == kClosed) return false;
    if (WriteWhole(reinterpret_cast<HANDLE>(m_handle), bytes)) return true;
    *why = SystemReason(GetLastError());
    return false;
}

namespace {

bool SameIdentity(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x{};
    BY_HANDLE_FILE_INFORMATION y{};
    return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

// Opened for no access at all, which any file allows, so that only its identity is asked.
HANDLE OpenToCompare(std::u16string_view path) {
    const std::u16string zeroEnded(path);
    return CreateFileW(Wide(zeroEnded.c_str()), 0,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::u16string FullPath(std::u16string_view path) {
    const std::u16string zeroEnded(path);
    std::u16string full(kLongestWindowsPath, u'\0');
    const DWORD n = GetFullPathNameW(Wide(zeroEnded.c_str()), static_cast<DWORD>(full.size()),
                                     Wide(full.data()), nullptr);
    full.resize(n < full.size() ? n : 0);
    return full;
}

}  // namespace

bool SameFile(std::u16string_view a, std::u16string_view b) {
    const HANDLE x = OpenToCompare(a);
    const HANDLE y = OpenToCompare(b);
    const bool xThere = x != INVALID_HANDLE_VALUE;
    const bool yThere = y != INVALID_HANDLE_VALUE;
    const bool same = xThere && yThere && SameIdentity(x, y);
    if (xThere) CloseHandle(x);
    if (yThere) CloseHandle(y);
    if (xThere || yThere) return same;
    // Neither exists yet: Windows names files without regard to case.
    const std::u16string fx = FullPath(a);
    const std::u16string fy = FullPath(b);
    return !fx.empty() && CompareStringOrdinal(Wide(fx.c_str()), -1, Wide(fy.c_str()), -1, TRUE) ==
                              CSTR_EQUAL;
}

// Through the handle itself when it may read; a file that allows appending alone cannot tell.
bool AppendFile::EndsWithinALine() const {
    if (m_handle == kClosed) return false;
    const HANDLE file = reinterpret_cast<HANDLE>(m_handle);
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart == 0) {
        return false;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(size.QuadPart - 1);
    at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
    char last = '\n';
    DWORD got = 0;
    return ReadFile(file, &last, 1, &got, &at) && got == 1 && last != '\n';
}

void AppendFile::Close() {
    if (m_handle == kClosed) return;
    CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = kClosed;
}

}  // namespace platform
