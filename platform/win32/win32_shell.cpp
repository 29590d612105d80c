// The Win32 backend's shell message queues. The desktop has nothing like the device's named
// message queues; a queue is served by a mailslot of the queue's name
// (\\.\mailslot\QueueNameOffAppsAskShellEvent), which the shell, its one reader, creates. A
// writer opens it and writes each record as one mailslot message, whole. Where no reader has
// created it the open fails, and the caller's own failure path follows; writing while no reader
// is there, which the device allows, cannot be had.
#include <string>

#include "platform/win32/win32_backend.h"

namespace platform {

// Only writers: a reader would create the mailslot, and the seam has no read. The handle is
// kept for the life of the launcher, so it shares writing too: every other launcher running
// meanwhile opens the mailslot and writes its records as well.
Handle Win32Backend::QueueOpen(const char16_t* name, const MsgQueueOptions& options) {
    if (options.bReadAccess != 0 || *name == 0) return 0;
    std::u16string path = u"\\\\.\\mailslot\\";
    path += name;
    const HANDLE slot = CreateFileW(Wide(path.c_str()), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    return Keep(slot, Kind::Queue, options.cbMaxMessage);
}

// A mailslot write never waits, so every time-out is served; a record larger than the queue's
// largest message is refused, as the device's queue refuses it.
int Win32Backend::QueueWrite(Handle queue, const void* data, std::uint32_t size, std::uint32_t,
                             std::uint32_t) {
    const HANDLE slot = Lookup(queue, Kind::Queue);
    if (slot == nullptr || size > m_opened.at(queue).maxMessage) return 0;
    DWORD written = 0;
    return WriteFile(slot, data, size, &written, nullptr) && written == size ? 1 : 0;
}

}  // namespace platform
