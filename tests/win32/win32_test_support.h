// Helpers of the Windows tests: the programs built beside them, temporary folders and files,
// environment variables for a child, and named events shared with one.
#pragma once

#include <cstring>
#include <string>

#include "platform/win32/win32_backend.h"

namespace win32test {

// The folder of the running test program, with its trailing backslash; the probe and the
// launcher are built there.
inline std::wstring OwnFolder() {
    wchar_t path[MAX_PATH];
    std::wstring folder(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    return folder.substr(0, folder.rfind(L'\\') + 1);
}

inline std::u16string U16(const std::wstring& text) { return {text.begin(), text.end()}; }

inline std::wstring UniqueName(const wchar_t* prefix) {
    static unsigned counter = 0;
    return prefix + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
}

// A fresh folder under the temporary folder, removed with what it holds.
class TempFolder {
public:
    TempFolder() {
        wchar_t temp[MAX_PATH];
        path_.assign(temp, GetTempPathW(MAX_PATH, temp));
        path_ += UniqueName(L"pelmora-test-") + L"\\";
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~TempFolder() { Remove(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::wstring operator/(const std::wstring& name) const { return path_ + name; }
    const std::wstring& Path() const { return path_; }

private:
    static void Remove(const std::wstring& folder) {
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring path = folder + name;
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                    Remove(path + L"\\");
                } else {
                    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileW(path.c_str());
                }
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(folder.c_str());
    }

    std::wstring path_;
};

inline bool WriteBytes(const std::wstring& path, const void* data, std::size_t size) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
    CloseHandle(file);
    return ok;
}

inline std::string ReadBytes(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

inline std::u16string ReadUtf16(const std::wstring& path) {
    const std::string bytes = ReadBytes(path);
    std::u16string text(bytes.size() / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
}

// Sets an environment variable, which children inherit, for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name) {
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedEnvironment() { SetEnvironmentVariableW(name_, nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const wchar_t* name_;
};

// A manual-reset event with a name unique to this test process.
class NamedEvent {
public:
    NamedEvent() : name_(UniqueName(L"PelmoraTestEvent-")) {
        handle_ = CreateEventW(nullptr, TRUE, FALSE, name_.c_str());
    }
    ~NamedEvent() { CloseHandle(handle_); }
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    const std::wstring& Name() const { return name_; }
    HANDLE Get() const { return handle_; }
    void Set() const { SetEvent(handle_); }

private:
    std::wstring name_;
    HANDLE handle_;
};

// The process that made the top-level window of the class, opened to be waited for and asked its
// times; nullptr when there is no such window.
inline HANDLE OpenProcessOfWindow(const std::wstring& className) {
    const HWND window = FindWindowW(className.c_str(), nullptr);
    DWORD id = 0;
    if (window == nullptr || GetWindowThreadProcessId(window, &id) == 0) return nullptr;
    return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id);
}

// When the process ended, in the system's 100-nanosecond units.
inline ULONGLONG ExitTime(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<ULONGLONG>(exited.dwHighDateTime) << 32) | exited.dwLowDateTime;
}

// The second program a probe leaves behind (PELMORA_PROBE_SECOND): set up for every probe
// started while the object lives, held until released, and found by its window. It is released
// and waited for at the end, so that no test leaves it running.
class SecondProbe {
public:
    explicit SecondProbe(const wchar_t* mode)
        : class_(UniqueName(L"PelmoraSecondProbe-")),
          mode_(L"PELMORA_PROBE_SECOND", mode),
          window_(L"PELMORA_PROBE_SECOND_WINDOW", class_),
          startedEnvironment_(L"PELMORA_PROBE_SECOND_STARTED", started_.Name()),
          releaseEnvironment_(L"PELMORA_PROBE_SECOND_RELEASE", release_.Name()) {}
    ~SecondProbe() {
        release_.Set();
        if (Process() != nullptr) {
            WaitForSingleObject(process_, 10000);
            CloseHandle(process_);
        }
    }
    SecondProbe(const SecondProbe&) = delete;
    SecondProbe& operator=(const SecondProbe&) = delete;

    // Set once the second probe has made its window.
    HANDLE Started() const { return started_.Get(); }
    void Release() const { release_.Set(); }
    // Its process, once started; nullptr before.
    HANDLE Process() {
        if (process_ == nullptr) process_ = OpenProcessOfWindow(class_);
        return process_;
    }
    bool Running() {
        return Process() != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
    }

private:
    NamedEvent started_;
    NamedEvent release_;
    std::wstring class_;
    ScopedEnvironment mode_;
    ScopedEnvironment window_;
    ScopedEnvironment startedEnvironment_;
    ScopedEnvironment releaseEnvironment_;
    HANDLE process_ = nullptr;
};

// Whether this runs under Wine, whose display is the X server's: CI's own, private one. On
// Windows the display is the machine's, which a test must never turn.
inline bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// What the pipe holds now, without waiting. Reading to the pipe's end would wait for every
// holder of its other end, and under Wine that may include the desktop process (explorer.exe),
// which a child starts when none runs and which can inherit the child's standard handles.
inline std::string Available(HANDLE pipe) {
    std::string bytes;
    DWORD waiting = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
        std::string chunk(waiting, '\0');
        DWORD got = 0;
        if (!ReadFile(pipe, chunk.data(), waiting, &got, nullptr) || got == 0) break;
        bytes.append(chunk, 0, got);
    }
    return bytes;
}

// Waits for the first of two handles; the index of the one signalled, -1 on time-out. The
// time-out only bounds a broken run: every wait ends on a handle in a working one.
inline int WaitFirst(HANDLE first, HANDLE second, DWORD timeout = 60000) {
    const HANDLE handles[2] = {first, second};
    const DWORD r = WaitForMultipleObjects(2, handles, FALSE, timeout);
    return r < WAIT_OBJECT_0 + 2 ? static_cast<int>(r - WAIT_OBJECT_0) : -1;
}

}  // namespace win32test
