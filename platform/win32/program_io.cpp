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

std::string SystemReason(DWORD error) {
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
    return words.empty() ? "error " + std::to_string(error) : Utf16ToUtf8(words);
}

// To the standard error a console or a redirect gave the program, and to the debug output,
// where a Windows program without a console says what it has to say.
void SayToUser(std::string_view line) {
    const std::string text = std::string(line) + "\n";
    const HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    OutputDebugStringW(Wide(Utf8ToUtf16(text).c_str()));
}

// Not inheritable, so the viewer never holds the file; shared for writing, so that the lines of
// several programs appending to one file stay whole.
bool AppendFile::Open(std::u16string_view path, std::string* why) {
    Close();
    const std::u16string zeroEnded(path);
    const HANDLE file = CreateFileW(Wide(zeroEnded.c_str()), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *why = SystemReason(GetLastError());
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool AppendFile::Append(std::string_view bytes, std::string* why) {
    if (handle_ == kClosed) return false;
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk =
            bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            *why = SystemReason(GetLastError());
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

void AppendFile::Close() {
    if (handle_ == kClosed) return;
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kClosed;
}

}  // namespace platform
