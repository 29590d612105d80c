// The recording fake's answers.
#include "platform/fake/fake_backend.h"

#include "platform/text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

std::vector<Event> FakePlatform::Calls(const std::string& prefix) const {
    std::vector<Event> out;
    for (const auto& e : m_trace.events) {
        if (e.op.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
}

std::vector<std::uint8_t> Utf16FileBytes(const std::u16string& text, bool byteOrderMark) {
    const std::string bytes = Utf16LeBytes(text, byteOrderMark);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

FakeBackend::File& FakeBackend::AddTextFile(const std::u16string& path,
                                            const std::u16string& text) {
    File& f = files[path];
    f.bytes = Utf16FileBytes(text);
    return f;
}

int FakeBackend::FileFind(const char16_t* path) {
    return files.count(path) != 0 || folders.count(path) != 0 ? 1 : 0;
}

Handle FakeBackend::FileOpen(const char16_t* path, std::uint32_t access, std::uint32_t,
                             std::uint32_t disposition, std::uint32_t) {
    const auto it = files.find(path);
    if (it == files.end() || disposition != OPEN_EXISTING) return 0;
    if (it->second.unreadable) return 0;
    if ((access & GENERIC_WRITE) != 0 && it->second.readOnly) return 0;
    const Handle h = NextHandle();
    m_openFiles[h] = path;
    return h;
}

std::int64_t FakeBackend::FileSize(Handle file) {
    const auto it = m_openFiles.find(file);
    if (it == m_openFiles.end()) return -1;
    const File& f = files[it->second];
    return f.failSize ? -1 : static_cast<std::int64_t>(f.bytes.size());
}

int FakeBackend::FileRead(Handle file, void* buffer, std::uint32_t size, std::uint32_t* count) {
    const auto it = m_openFiles.find(file);
    if (it == m_openFiles.end()) return 0;
    const File& f = files[it->second];
    if (f.failRead) return 0;
    std::size_t n = std::min<std::size_t>(size, f.bytes.size());
    if (f.shortRead >= 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(f.shortRead));
    if (n != 0) std::memcpy(buffer, f.bytes.data(), n);
    *count = static_cast<std::uint32_t>(n);
    return 1;
}

void FakeBackend::FileClose(Handle file) { m_openFiles.erase(file); }

void* FakeBackend::MemoryAlloc(std::size_t bytes) {
    ++m_allocCount;
    if (failingAllocs.count(m_allocCount) != 0) return nullptr;
    void* block = std::malloc(bytes);
    if (block != nullptr) m_live.insert(block);
    return block;
}

void FakeBackend::MemoryFree(void* block) {
    if (block == nullptr) return;
    m_live.erase(block);
    std::free(block);
}

std::u16string FakeBackend::ModuleFileName() { return moduleFails ? u"" : modulePath; }

int FakeBackend::ProcessCreate(const char16_t* application, const char16_t*, int, std::uint32_t,
                               ProcessInformation* pi) {
    if (programs.count(application) == 0) {
        m_lastError = createError;
        return 0;
    }
    pi->hProcess = NextHandle();
    pi->hThread = NextHandle();
    pi->dwProcessId = 1000 + pi->hProcess;
    pi->dwThreadId = 1000 + pi->hThread;
    m_openHandles.insert(pi->hProcess);
    m_openHandles.insert(pi->hThread);
    return 1;
}

std::uint32_t FakeBackend::ProcessWait(Handle process, std::uint32_t) {
    return m_openHandles.count(process) != 0 ? WAIT_OBJECT_0 : WAIT_FAILED;
}

int FakeBackend::HandleClose(Handle handle) { return m_openHandles.erase(handle) != 0 ? 1 : 0; }

std::int32_t FakeBackend::DisplayChange(DisplaySettingsRecord* record, std::uint32_t flags) {
    if (onDisplayChange) onDisplayChange(*record, flags);
    if (displayResults.empty()) return DISP_CHANGE_SUCCESSFUL;
    const std::int32_t r = displayResults.front();
    displayResults.pop_front();
    return r;
}

WindowHandle FakeBackend::WindowCreate(std::uint32_t exStyle, const char16_t* className,
                                       const char16_t* title, std::uint32_t style, std::int32_t x,
                                       std::int32_t y, std::int32_t width, std::int32_t height,
                                       WindowHandle parent, std::uint32_t id) {
    if (failWindowCreate) return 0;
    return WindowedBackend::WindowCreate(exStyle, className, title, style, x, y, width, height,
                                         parent, id);
}

int FakeBackend::WindowClientRect(WindowHandle window, Rect* rect) {
    if (failClientRect) return 0;
    return WindowedBackend::WindowClientRect(window, rect);
}

int FakeBackend::MessagePost(WindowHandle window, std::uint32_t message, std::uint32_t wParam,
                             std::int32_t lParam) {
    if (!messagePostResults.empty()) {
        const int r = messagePostResults.front();
        messagePostResults.pop_front();
        if (r == 0) return 0;
    }
    return WindowedBackend::MessagePost(window, message, wParam, lParam);
}

int FakeBackend::MessageBoxShow(WindowHandle, const char16_t*, const char16_t*, std::uint32_t) {
    if (messageBoxResults.empty()) return 0;
    const int r = messageBoxResults.front();
    messageBoxResults.pop_front();
    return r;
}

Handle FakeBackend::PaintBegin(WindowHandle window) {
    return WindowAt(window) != nullptr ? NextHandle() : 0;
}

Handle FakeBackend::QueueOpen(const char16_t*, const MsgQueueOptions&) {
    if (queueOpenResults.empty()) return NextHandle();
    const Handle r = queueOpenResults.front();
    queueOpenResults.pop_front();
    return r;
}

int FakeBackend::QueueWrite(Handle, const void* data, std::uint32_t size, std::uint32_t,
                            std::uint32_t) {
    int r = 1;
    if (!queueWriteResults.empty()) {
        r = queueWriteResults.front();
        queueWriteResults.pop_front();
    }
    if (r != 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        queueWrites.emplace_back(bytes, bytes + size);
    }
    return r;
}

}  // namespace platform
