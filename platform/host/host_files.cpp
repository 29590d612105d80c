// The host's file services and the executable's path, on POSIX.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/auxv.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/host_backend.h"
#include "platform/host/host_paths.h"

namespace platform {
namespace {

// Opens the regular file at the host path without ever blocking, or gives -1; *st describes
// the opened file. A look at the path before the open keeps devices and FIFOs from being opened
// at all (opening some has effects): the existence probe's look when it has just found a
// regular file at this very path, else a stat of its own. The non-blocking open and the fstat
// after it cover a path that changes in between. O_NONBLOCK means nothing to a regular file's
// reads, which block until done, as the seam promises.
int OpenRegularFile(const std::string& hostPath, bool knownRegular, int mode, struct stat* st) {
    if (!knownRegular && (::stat(hostPath.c_str(), st) != 0 || !S_ISREG(st->st_mode))) return -1;
    const int fd = ::open(hostPath.c_str(), mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The device's read-only attribute binds every user, so the permission bits are judged for
// everyone alike, root included (root's open passes them by): write access needs some write
// bit, read access some read bit. Judging reads the same way keeps a run's outcome independent
// of who runs it. A read-only file system refuses the open for writing itself, root's too.
bool PermitsAccess(const struct stat& st, bool read, bool write) {
    if (read && (st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) == 0) return false;
    if (write && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    return true;
}

// Whether the zero-ended path is the kept one, unit by unit, without measuring it first.
bool Same(const std::u16string& kept, const char16_t* path) {
    const char16_t* k = kept.c_str();
    while (*k != 0 && *k == *path) {
        ++k;
        ++path;
    }
    return *k == 0 && *path == 0;
}

// Whether two looks show the same file with nothing changed that an open judges or that would
// change what it reads: a new owner, mode or content changes the change time. The kept
// descriptor holds its file, so no other file can take its number meanwhile.
bool SameFileUnchanged(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
           a.st_uid == b.st_uid && a.st_gid == b.st_gid && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

bool HostFiles::InUse(int fd) const {
    for (const auto& [handle, file] : open) {
        if (file.fd == fd) return true;
    }
    return false;
}

int HostFiles::TakeKept() const {
    if (kept.fd < 0 || !probedRegular) return -1;
    return SameFileUnchanged(kept.look, probed) ? kept.fd : -1;
}

void HostFiles::Keep(int fd, const struct stat& look) {
    if (fd != kept.fd) CloseKept();
    kept.fd = fd;
    kept.look = look;
}

// A kept descriptor that a handle has taken again is closed when that handle is.
void HostFiles::CloseKept() {
    if (kept.fd >= 0 && !InUse(kept.fd)) ::close(kept.fd);
    kept.fd = -1;
}

const std::string& HostFiles::HostPathOf(const char16_t* path) {
    if (!Same(devicePath, path)) {
        devicePath = path;
        hostPath = HostPathFromDevice(devicePath);
        probedRegular = false;
    }
    return hostPath;
}

// An existence probe, as the device's directory search is used: anything at the path counts,
// a link counts by what it points to (so a dangling link is not found). Wildcards are not
// expanded: the launcher's paths hold none.
int HostBackend::FileFind(const char16_t* path) {
    struct stat st {};
    const bool found = ::stat(files_.HostPathOf(path).c_str(), &st) == 0;
    files_.probedRegular = found && S_ISREG(st.st_mode);
    files_.probed = st;
    return found ? 1 : 0;
}

// Opens existing regular files only: the launcher writes no files, so a disposition that would
// create or truncate one is refused. The share mode cannot be enforced on POSIX, which has no
// mandatory sharing; other openers are not held off. The attributes only matter when creating.
Handle HostBackend::FileOpen(const char16_t* path, std::uint32_t access, std::uint32_t,
                             std::uint32_t disposition, std::uint32_t) {
    const bool read = (access & GENERIC_READ) != 0;
    const bool write = (access & GENERIC_WRITE) != 0;
    // An open for neither reading nor writing has no use here.
    if (disposition != OPEN_EXISTING || (!read && !write)) return 0;
    const int mode = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    const std::string& hostPath = files_.HostPathOf(path);
    // A read-only open of the file the kept descriptor is open on takes it again, with the
    // probe's look of it.
    int fd = mode == O_RDONLY ? files_.TakeKept() : -1;
    struct stat st = files_.probed;
    if (fd < 0) {
        fd = OpenRegularFile(hostPath, files_.probedRegular, mode, &st);
    }
    files_.probedRegular = false;
    if (fd < 0) return 0;
    if (!PermitsAccess(st, read, write)) {
        if (fd != files_.kept.fd) ::close(fd);
        return 0;
    }
    const Handle handle = NewHandle();
    files_.open[handle] =
        HostFiles::Open{fd, 0, mode == O_RDONLY, st};
    return handle;
}

// The size the open found: the look that checked the opened file has just asked the system for
// it, and asking again would cost a call for each of a load's reads.
std::int64_t HostBackend::FileSize(Handle file) {
    const auto it = files_.open.find(file);
    return it != files_.open.end() ? static_cast<std::int64_t>(it->second.look.st_size) : -1;
}

// Reads from the handle's own position until the requested size or the end of the file; a
// signal does not cut the read short.
int HostBackend::FileRead(Handle file, void* buffer, std::uint32_t size, std::uint32_t* count) {
    const auto it = files_.open.find(file);
    if (it == files_.open.end()) return 0;
    HostFiles::Open& open = it->second;
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::uint32_t delivered = 0;
    while (delivered < size) {
        const ssize_t n = ::pread(open.fd, bytes + delivered, size - delivered,
                                  static_cast<off_t>(open.position + delivered));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 0;
        if (n == 0) break;
        delivered += static_cast<std::uint32_t>(n);
    }
    open.position += delivered;
    *count = delivered;
    return 1;
}

// A read-only file's descriptor stays open as the kept one, for the next open of that file.
void HostBackend::FileClose(Handle file) {
    const auto it = files_.open.find(file);
    if (it == files_.open.end()) return;
    const HostFiles::Open closed = it->second;
    files_.open.erase(it);
    if (files_.InUse(closed.fd)) return;
    if (closed.readOnly) {
        files_.Keep(closed.fd, closed.look);
    } else {
        ::close(closed.fd);
    }
}

std::string StartedAs() {
    const char* executed = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    if (executed == nullptr || *executed == 0) return {};
    if (*executed == '/') return executed;
    char* folder = ::getcwd(nullptr, 0);
    if (folder == nullptr) return {};
    std::string path = std::string(folder) + "/" + executed;
    std::free(folder);
    return path;
}

// The running executable's real path, in the device's form: what /proc says it is, or without
// /proc the real file at the path the program was started by, taken against the folder it was
// started in when the backend was made. Without either nothing is reported, so nothing is ever started from a
// folder that might not be the launcher's.
std::uint32_t HostBackend::ModuleFileName(char16_t* buffer, std::uint32_t capacity) {
    if (capacity == 0) return 0;
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", target.data(), target.size());
        if (n < 0) {
            char* resolved =
                files_.startedAs.empty() ? nullptr : ::realpath(files_.startedAs.c_str(), nullptr);
            target = resolved != nullptr ? resolved : "";
            std::free(resolved);
            break;
        }
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            break;
        }
        target.resize(target.size() * 2);  // possibly cut: try again with more room
    }
    if (target.empty()) return 0;
    const std::u16string path = DevicePathFromHost(target);
    const std::size_t stored = std::min<std::size_t>(path.size(), capacity - 1);
    path.copy(buffer, stored);
    buffer[stored] = 0;
    return stored < path.size() ? capacity : static_cast<std::uint32_t>(stored);
}

}  // namespace platform
