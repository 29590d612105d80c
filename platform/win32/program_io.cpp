// The program's environment and its appended files, on Windows.
#include "platform/win32/win32_backend.h"

#include "platform/common/program_io.h"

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

// Not inheritable, so the viewer never holds the file; shared for writing, so that the lines of
// several programs appending to one file stay whole.
bool AppendFile::Open(std::u16string_view path) {
    Close();
    const std::u16string zeroEnded(path);
    const HANDLE file = CreateFileW(Wide(zeroEnded.c_str()), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool AppendFile::Append(std::string_view bytes) {
    if (handle_ == kClosed) return false;
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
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
