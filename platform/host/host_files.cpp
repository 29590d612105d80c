// The host's file services and the executable's path, on POSIX.
#include <cerrno>
#include <cstdlib>
#include <cstring>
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
// the opened file, as the fstat of the one descriptor opened found it. The open is non-blocking
// and takes no controlling terminal, so a FIFO or a device at the path is refused at once, and
// the same look that says what was opened gives its size. O_NONBLOCK means nothing to a regular
// file's reads, which block until done, as the seam promises.
int OpenRegularFile(const std::string& hostPath, int mode, struct stat* st) {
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

// Why a file could not be opened for reading, once the open failed with `openError`; empty when
// it is absent, which says nothing of a file that is there.
std::string WhyNotOpened(const std::string& hostPath, int openError) {
    struct stat st {};
    if (::stat(hostPath.c_str(), &st) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? std::string() : std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    // Said alike for every user: root's open would have passed the bits by.
    if (!PermitsAccess(st, true, false)) return "it has no read permission";
    return std::strerror(openError);
}

}  // namespace

// An existence probe, as the device's directory search is used: anything at the path counts,
// a link counts by what it points to (so a dangling link is not found). Wildcards are not
// expanded: the launcher's paths hold none.
int HostBackend::FileFind(const char16_t* path) {
    const std::string hostPath = HostPathFromDevice(path);
    struct stat st {};
    if (::stat(hostPath.c_str(), &st) == 0) return 1;
    if (errno != ENOENT && errno != ENOTDIR) m_unreadable.Say(hostPath, std::strerror(errno));
    return 0;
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
    const std::string hostPath = HostPathFromDevice(path);
    struct stat st {};
    const int fd = OpenRegularFile(hostPath, mode, &st);
    // A file refused for writing is still read: only an open for reading alone tells that the
    // file cannot be read.
    if (fd < 0) {
        if (!write) m_unreadable.Say(hostPath, WhyNotOpened(hostPath, errno));
        return 0;
    }
    if (!PermitsAccess(st, read, write)) {
        ::close(fd);
        if (!write) m_unreadable.Say(hostPath, "it has no read permission");
        return 0;
    }
    const Handle handle = NewHandle();
    m_files.open[handle] = HostFiles::Open{fd, static_cast<std::int64_t>(st.st_size), hostPath};
    return handle;
}

// The size the fstat of the handle's descriptor found when it was opened.
std::int64_t HostBackend::FileSize(Handle file) {
    const auto it = m_files.open.find(file);
    return it != m_files.open.end() ? it->second.size : -1;
}

// Reads on until the requested size or the end of the file; a signal does not cut the read
// short.
int HostBackend::FileRead(Handle file, void* buffer, std::uint32_t size, std::uint32_t* count) {
    const auto it = m_files.open.find(file);
    if (it == m_files.open.end()) return 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::uint32_t delivered = 0;
    while (delivered < size) {
        const ssize_t n = ::read(it->second.fd, bytes + delivered, size - delivered);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            m_unreadable.Say(it->second.path, std::strerror(errno));
            return 0;
        }
        if (n == 0) break;
        delivered += static_cast<std::uint32_t>(n);
    }
    *count = delivered;
    return 1;
}

void HostBackend::FileClose(Handle file) {
    const auto it = m_files.open.find(file);
    if (it == m_files.open.end()) return;
    ::close(it->second.fd);
    m_files.open.erase(it);
}

namespace {

// The path the program was started by, made a full path against the current folder; empty when
// it cannot be had.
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

}  // namespace

std::u16string ExecutablePath() {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", target.data(), target.size());
        if (n < 0) {
            const std::string startedAs = StartedAs();
            char* resolved = startedAs.empty() ? nullptr : ::realpath(startedAs.c_str(), nullptr);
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
    if (target.empty()) return {};
    return DevicePathFromHost(target);
}

std::u16string HostBackend::ModuleFileName() { return m_files.executable; }

}  // namespace platform
