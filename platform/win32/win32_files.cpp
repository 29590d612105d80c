// The Win32 backend's file services.
#include "platform/win32/win32_backend.h"

#include "platform/text.h"

namespace platform {

namespace {

// Whether the error says that nothing is at the path, which says nothing of a file that is there.
bool Absent(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_NO_MORE_FILES;
}

}  // namespace

int Win32Backend::FileFind(const char16_t* path) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(Wide(path), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (!Absent(error)) m_unreadable.Say(Utf16ToUtf8(path), SystemReason(error));
        return 0;
    }
    FindClose(search);
    return 1;
}

// The seam's access, share, disposition and attribute values are the desktop's own. Windows
// itself refuses opening a folder as a file; what it would open besides regular files (devices
// such as CON or NUL, pipes) is refused here. Write access to a read-only file is refused here
// before the open, which might truncate it: Windows refuses it too, but Wine run by root lets it
// through.
Handle Win32Backend::FileOpen(const char16_t* path, std::uint32_t access, std::uint32_t share,
                              std::uint32_t disposition, std::uint32_t attributes) {
    constexpr DWORD kWriting = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA;
    // A file refused for writing is still read: only an open for reading alone tells that the
    // file cannot be read.
    const bool reading = (access & kWriting) == 0;
    if (!reading) {
        const DWORD existing = GetFileAttributesW(Wide(path));
        if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) != 0) {
            return 0;
        }
    }
    const HANDLE file =
        CreateFileW(Wide(path), access, share, nullptr, disposition, attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (reading && !Absent(error)) {
            // Its attributes are asked only to word the reason.
            const DWORD existing = GetFileAttributesW(Wide(path));
            const bool folder =
                existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) != 0;
            m_unreadable.Say(Utf16ToUtf8(path), folder ? "it is a folder" : SystemReason(error));
        }
        return 0;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        if (reading) m_unreadable.Say(Utf16ToUtf8(path), "it is not a regular file");
        return 0;
    }
    return Keep(file, Kind::File);
}

std::int64_t Win32Backend::FileSize(Handle file) {
    const HANDLE h = Lookup(file, Kind::File);
    LARGE_INTEGER size;
    if (h == nullptr || !GetFileSizeEx(h, &size)) return -1;
    return size.QuadPart;
}

int Win32Backend::FileRead(Handle file, void* buffer, std::uint32_t size, std::uint32_t* count) {
    const HANDLE h = Lookup(file, Kind::File);
    DWORD got = 0;
    if (h == nullptr || !ReadFile(h, buffer, size, &got, nullptr)) return 0;
    *count = got;
    return 1;
}

void Win32Backend::FileClose(Handle file) {
    if (const HANDLE h = Lookup(file, Kind::File); h != nullptr) {
        CloseHandle(h);
        m_opened.erase(file);
    }
}

}  // namespace platform
