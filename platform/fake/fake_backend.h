// The recording fake: a backend for unit tests that answers with what the test scripted, and
// whose seam calls the seam records in a sink that keeps them in memory (FakePlatform). Its
// window services are the shared in-process window system's, so the kit's windows really receive
// what is sent and posted to them. Only operating-system-independent code here.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/common/windowed_backend.h"
#include "platform/trace.h"

namespace platform {

class FakeBackend : public WindowedBackend {
public:
    struct File {
        std::vector<std::uint8_t> bytes;
        bool readOnly = false;     // an open asking for write access is refused
        bool unreadable = false;   // every open is refused
        bool failSize = false;     // the size query fails
        bool failRead = false;     // the read fails
        std::int64_t shortRead = -1;  // when >= 0, the read delivers at most this many bytes
    };

    // Scripted answers. Everything not scripted succeeds in the plain way.
    std::map<std::u16string, File> files;
    std::set<std::u16string> folders;        // found by the search, refused by the open
    std::set<std::size_t> failingAllocs;     // 1-based numbers of MemoryAlloc calls that fail
    std::u16string modulePath = u"\\Apps\\Launcher\\launch.exe";
    bool moduleFails = false;
    std::u16string commandLine;
    std::set<std::u16string> programs;       // applications that ProcessCreate can start
    std::uint32_t createError = ERROR_FILE_NOT_FOUND;  // why it starts any other full path
    std::map<std::uint32_t, std::u16string> errorTexts;  // the system's words for a code
    std::deque<std::int32_t> displayResults; // one answer per DisplayChange; 0 when empty
    std::deque<Handle> queueOpenResults;     // one answer per QueueOpen; a new handle when empty
    std::deque<int> queueWriteResults;       // one answer per QueueWrite; 1 when empty
    std::deque<int> messageBoxResults;       // one answer per MessageBoxShow; 0 when empty
    std::deque<int> messagePostResults;      // one answer per MessagePost; 0 drops the message,
                                             // and it is queued when empty
    bool failWindowCreate = false;
    bool failClientRect = false;             // no window's client rectangle can be had

    // What the fake saw, beyond the trace.
    std::vector<std::vector<std::uint8_t>> queueWrites;  // every record written, whole
    std::vector<std::u16string> debugLines;
    // Called with each display-settings record as it arrives, before the fake answers: the test
    // sees the whole record and the state of its world at the moment of the call, and may write
    // into the record as a driver does.
    std::function<void(DisplaySettingsRecord& record, std::uint32_t flags)> onDisplayChange;

    // Adds a file holding the UTF-16LE text with a byte-order mark.
    File& AddTextFile(const std::u16string& path, const std::u16string& text);

    int FileFind(const char16_t* path) override;
    Handle FileOpen(const char16_t* path, std::uint32_t access, std::uint32_t share,
                    std::uint32_t disposition, std::uint32_t attributes) override;
    std::int64_t FileSize(Handle file) override;
    int FileRead(Handle file, void* buffer, std::uint32_t size, std::uint32_t* count) override;
    void FileClose(Handle file) override;
    void* MemoryAlloc(std::size_t bytes) override;
    void MemoryFree(void* block) override;
    std::u16string ModuleFileName() override;
    const char16_t* CommandLineGet() override { return commandLine.c_str(); }
    int ProcessCreate(const char16_t* application, const char16_t* commandLine,
                      int inheritHandles, std::uint32_t flags, ProcessInformation* pi) override;
    std::uint32_t LastErrorGet() override { return m_lastError; }
    std::u16string ErrorText(std::uint32_t error) override {
        const auto it = errorTexts.find(error);
        return it != errorTexts.end() ? it->second : std::u16string();
    }
    std::uint32_t ProcessWait(Handle process, std::uint32_t timeout) override;
    int HandleClose(Handle handle) override;
    std::int32_t ComInit(std::uint32_t) override { return S_OK; }
    void DebugOutput(const char16_t* text) override { debugLines.emplace_back(text); }
    std::int32_t DisplayChange(DisplaySettingsRecord* record, std::uint32_t flags) override;
    WindowHandle WindowCreate(std::uint32_t exStyle, const char16_t* className,
                              const char16_t* title, std::uint32_t style, std::int32_t x,
                              std::int32_t y, std::int32_t width, std::int32_t height,
                              WindowHandle parent, std::uint32_t id) override;
    int WindowClientRect(WindowHandle window, Rect* rect) override;
    int MessagePost(WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                    std::int32_t lParam) override;
    int MessageBoxShow(WindowHandle owner, const char16_t* text, const char16_t* caption,
                       std::uint32_t style) override;
    // A canvas for every window that exists; what is painted on it is only traced.
    Handle PaintBegin(WindowHandle window) override;
    int PaintFill(Handle, const Rect&, std::uint32_t) override { return 1; }
    int PaintText(Handle, const char16_t*, const Rect&, std::uint32_t) override { return 1; }
    Handle QueueOpen(const char16_t* name, const MsgQueueOptions& options) override;
    int QueueWrite(Handle queue, const void* data, std::uint32_t size, std::uint32_t timeout,
                   std::uint32_t flags) override;

    // Blocks still allocated through MemoryAlloc.
    std::size_t LiveAllocations() const { return m_live.size(); }
    // Handles from FileOpen, ProcessCreate and QueueOpen not yet closed (queues are never closed).
    std::size_t OpenFiles() const { return m_openFiles.size(); }
    std::size_t OpenProcessHandles() const { return m_openHandles.size(); }

private:
    Handle NextHandle() { return m_nextHandle++; }

    Handle m_nextHandle = 0x100;
    std::map<Handle, std::u16string> m_openFiles;
    std::set<Handle> m_openHandles;
    std::set<void*> m_live;
    std::size_t m_allocCount = 0;
    std::uint32_t m_lastError = 0;
};

// A fresh fake in force for one test, recording every seam call, and the previous backend put
// back at the end.
class FakePlatform {
public:
    FakePlatform() : m_inForce(m_fake, &m_trace) {}
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    FakeBackend* operator->() { return &m_fake; }
    FakeBackend& operator*() { return m_fake; }

    // The events whose op begins with the prefix ("file." for the file services).
    std::vector<Event> Calls(const std::string& prefix = "") const;

private:
    FakeBackend m_fake;
    RecordingSink m_trace;
    InForce m_inForce;

public:
    // The device trace of this fake: every seam call, in order.
    std::vector<Event>& calls = m_trace.events;
};

// Little-endian UTF-16 bytes with a byte-order mark, as the device writes a settings file.
std::vector<std::uint8_t> Utf16FileBytes(const std::u16string& text, bool byteOrderMark = true);

}  // namespace platform
