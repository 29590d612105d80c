// The program's environment, its appended files and its line to the user, on POSIX.
#include "platform/common/program_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/host/followed_links.h"
#include "platform/text.h"

namespace platform {
namespace {

// How long a write waits for a pipe's reader to make room before the reader is taken to have
// stopped reading.
constexpr int kPatienceMs = 2000;

std::string Reason(int error) {
    // Opening a pipe for writing without waiting fails so only when no program reads it.
    if (error == ENXIO) return "no program is reading that pipe";
    return std::strerror(error);
}

bool SameLook(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder part of a path and its last name; "." for a path without a slash.
std::pair<std::string, std::string> FolderAndName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

bool SameFile(std::u16string_view a, std::u16string_view b) {
    const std::string x = Utf16ToUtf8(a);
    const std::string y = Utf16ToUtf8(b);
    struct stat sx {};
    struct stat sy {};
    const bool xThere = ::stat(x.c_str(), &sx) == 0;
    const bool yThere = ::stat(y.c_str(), &sy) == 0;
    if (xThere || yThere) return xThere && yThere && SameLook(sx, sy);
    const auto [xFolder, xName] = FolderAndName(x);
    const auto [yFolder, yName] = FolderAndName(y);
    return xName == yName && ::stat(xFolder.c_str(), &sx) == 0 &&
           ::stat(yFolder.c_str(), &sy) == 0 && SameLook(sx, sy);
}

std::optional<std::u16string> EnvironmentValue(const char16_t* name) {
    const char* value = std::getenv(Utf16ToUtf8(name).c_str());
    if (value == nullptr) return std::nullopt;
    return Utf8ToUtf16(value);
}

void SayToUser(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Never blocking, so that a pipe without a reader is refused at once instead of holding the
// program up; close-on-exec, so that the viewer never inherits the file; readable by its owner
// alone when it is made, since it names the documents opened; and found without following a
// link that another user planted (followed_links.h).
bool AppendFile::Open(std::u16string_view path, std::string* why) {
    Close();
    const int fd = OpenForAppending(Utf16ToUtf8(path), O_NONBLOCK, 0600, why);
    if (fd < 0) {
        if (errno != EACCES) *why = Reason(errno);
        return false;
    }
    m_handle = fd;
    return true;
}

bool AppendFile::Append(std::string_view bytes, std::string* why) {
    if (m_handle == kClosed) return false;
    const int fd = static_cast<int>(m_handle);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd room{fd, POLLOUT, 0};
            int ready;
            do ready = ::poll(&room, 1, kPatienceMs);
            while (ready < 0 && errno == EINTR);
            if (ready > 0) continue;
            *why = "the program reading it stopped reading";
            return false;
        }
        // A pipe whose reader left gives EPIPE, since the program never dies of SIGPIPE.
        const int error = n < 0 ? errno : EIO;
        *why = error == EPIPE ? "the program reading it has gone" : Reason(error);
        return false;
    }
    return true;
}


// The descriptor is open for writing alone (a FIFO opened for reading too would never tell that
// no program reads it): the last byte is read through a descriptor of its own.
bool AppendFile::EndsWithinALine() const {
    if (m_handle == kClosed) return false;
    const int fd = static_cast<int>(m_handle);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int reader = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (reader < 0) return false;
    char last = '\n';
    const bool read = ::pread(reader, &last, 1, st.st_size - 1) == 1;
    ::close(reader);
    return read && last != '\n';
}

void AppendFile::Close() {
    if (m_handle == kClosed) return;
    ::close(static_cast<int>(m_handle));
    m_handle = kClosed;
}

}  // namespace platform
