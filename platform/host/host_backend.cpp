// The host backend's construction and the services that need no part of their own: memory, the
// debug output and the window handles.
#include "platform/host/host_backend.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text.h"

namespace platform {

HostBackend::HostBackend() {
    // The shell owns its taskbar window from the start, visible.
    shell_.taskbar = CreateForeign(u"CTaskBar", true);
    files_.startedAs = StartedAs();
}

// The process id is asked for each time, so that a window carries the id of the process that
// made it even in a process forked from the one that made the backend.
WindowHandle HostBackend::NewWindowHandle() {
    const auto process = static_cast<std::uint32_t>(::getpid());
    for (std::uint32_t tried = 0; tried < kHostWindowNumbers; ++tried) {
        const WindowHandle h = HostWindowHandle(process, nextWindowNumber_);
        nextWindowNumber_ = (nextWindowNumber_ + 1) % kHostWindowNumbers;
        if (WindowAt(h) == nullptr) return h;
    }
    return 0;  // every number is taken by a window that still exists
}

namespace {

// Blocks of this size and more are mappings of their own, which the system takes back whole;
// smaller ones come from the C library's heap.
constexpr std::size_t kOwnMapping = std::size_t{256} << 10;

// Filled with zero pages at once, which costs far less than a page fault for each page as the
// read fills them; backed by huge pages where the system has them, so that the passes over a
// large file's text miss the processor's address cache far less often. A kernel that cannot
// populate a mapping after the advice gets one populated as it is made, without huge pages.
void* MapZeroPages(std::size_t bytes) {
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    ::madvise(block, bytes, MADV_HUGEPAGE);  // refused where the system has none: no matter
    if (::madvise(block, bytes, MADV_POPULATE_WRITE) == 0) return block;
    ::munmap(block, bytes);
    block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

}  // namespace

// A settings load reads its file six times, each into a block of the file's size. The last large
// block freed is kept as the spare for the next one (cleared, as every block is given), so a
// load maps its pages once instead of faulting them in six times; the spare is given back before
// the backend starts or waits for a program, so a waiting launcher holds no memory it does not
// use (and the file services' kept descriptor is closed with it).
void* HostBackend::MemoryAlloc(std::size_t bytes) {
    if (bytes < kOwnMapping) return std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (memory_.spare != nullptr && memory_.spareSize >= bytes) {
        void* block = memory_.spare;
        memory_.mapped[block] = memory_.spareSize;
        memory_.spare = nullptr;
        std::memset(block, 0, bytes);
        return block;
    }
    void* block = MapZeroPages(bytes);
    if (block == nullptr) return nullptr;
    memory_.mapped[block] = bytes;
    return block;
}

void HostBackend::MemoryFree(void* block) {
    const auto it = memory_.mapped.find(block);
    if (it == memory_.mapped.end()) {
        std::free(block);
        return;
    }
    const std::size_t size = it->second;
    memory_.mapped.erase(it);
    if (memory_.spare != nullptr && memory_.spareSize >= size) {
        ::munmap(block, size);
        return;
    }
    if (memory_.spare != nullptr) ::munmap(memory_.spare, memory_.spareSize);
    memory_.spare = block;
    memory_.spareSize = size;
}

void HostBackend::GiveBackWhatALoadKeeps() {
    if (memory_.spare != nullptr) ::munmap(memory_.spare, memory_.spareSize);
    memory_.spare = nullptr;
    memory_.spareSize = 0;
    files_.CloseKept();
}

HostBackend::~HostBackend() { GiveBackWhatALoadKeeps(); }

void HostBackend::DebugOutput(const char16_t* text) {
    const std::string bytes = Utf16ToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

namespace {
// Constructed before the program's own static objects and so destroyed after them.
__attribute__((init_priority(101))) HostBackend g_backend;
}  // namespace

HostBackend& TheHostBackend() { return g_backend; }

}  // namespace platform
