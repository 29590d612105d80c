// What stands at a path, by stat, whether the launcher's file services open it for reading, and
// the start of a file read without waiting.
#include "tools/ini/file_checks.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/host/host_paths.h"
#include "platform/seam.h"

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISREG(mode)) return "a regular file";
    return "no file of a known kind";
}

std::optional<std::string> WhyNoRegularFile(const std::string& path, struct stat* found) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        struct stat link {};
        if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return std::string("it is a symbolic link to nothing");
        }
        if (error == ENOENT) return std::string("there is no such file");
        return std::string(std::strerror(error));
    }
    if (!S_ISREG(st.st_mode)) {
        return "it is " + KindOf(st.st_mode) +
               ", not a regular file: the launcher opens only regular files";
    }
    if (found != nullptr) *found = st;
    return std::nullopt;
}

std::optional<std::string> WhyTheLauncherCannotRead(const std::string& path, struct stat* found) {
    struct stat st {};
    if (std::optional<std::string> why = WhyNoRegularFile(path, &st)) return why;
    const platform::Handle file =
        platform::FileOpen(platform::DevicePathFromHost(path).c_str(), platform::GENERIC_READ,
                           platform::FILE_SHARE_READ, platform::OPEN_EXISTING,
                           platform::FILE_ATTRIBUTE_NORMAL);
    if (file != 0) {
        platform::FileClose(file);
        if (found != nullptr) *found = st;
        return std::nullopt;
    }
    // The launcher's services judge the read bits for every user alike, root included.
    if ((st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) == 0) {
        return std::string("no read permission, so the launcher cannot open it");
    }
    // A regular file, so this open neither blocks nor touches a device: it only asks why.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return "the launcher cannot open it for reading" +
           (fd < 0 ? ": " + std::string(std::strerror(error)) : std::string());
}

Attribute AttributeOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Attribute::None;
    const Attribute attribute = AttributeOf(fd);
    ::close(fd);
    return attribute;
}

Attribute AttributeOf(int fd) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return Attribute::None;
    if ((flags & FS_IMMUTABLE_FL) != 0) return Attribute::Immutable;
    if ((flags & FS_APPEND_FL) != 0) return Attribute::AppendOnly;
    return Attribute::None;
}

std::string Describe(Attribute attribute) {
    switch (attribute) {
        case Attribute::Immutable: return "immutable (chattr +i)";
        case Attribute::AppendOnly: return "append-only (chattr +a)";
        case Attribute::None: break;
    }
    return "";
}

std::string HowToLift(Attribute attribute) {
    return std::string("only root lifts that, with chattr ") +
           (attribute == Attribute::AppendOnly ? "-a" : "-i") +
           " (the file's owner cannot: changing the flag takes CAP_LINUX_IMMUTABLE)";
}

std::optional<std::string> ReadStart(const std::string& path, std::size_t limit,
                                     std::string* bytes) {
    bytes->clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
    std::optional<std::string> why;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = std::string("cannot be read: ") + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = "it became " + KindOf(st.st_mode) + " while it was checked";
    }
    char buffer[1 << 16];
    while (!why && bytes->size() < limit) {
        const ssize_t n =
            ::read(fd, buffer, std::min(sizeof buffer, limit - bytes->size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) why = std::string("cannot be read: ") + std::strerror(errno);
        if (n <= 0) break;
        bytes->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return why;
}
