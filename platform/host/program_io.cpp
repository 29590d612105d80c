// The program's environment, its appended files and its line to the user, on POSIX.
#include "platform/common/program_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

}  // namespace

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
// program up; close-on-exec, so that the viewer never inherits the file.
bool AppendFile::Open(std::u16string_view path, std::string* why) {
    Close();
    const int fd = ::open(Utf16ToUtf8(path).c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        *why = Reason(errno);
        return false;
    }
    handle_ = fd;
    return true;
}

bool AppendFile::Append(std::string_view bytes, std::string* why) {
    if (handle_ == kClosed) return false;
    const int fd = static_cast<int>(handle_);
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

void AppendFile::Close() {
    if (handle_ == kClosed) return;
    ::close(static_cast<int>(handle_));
    handle_ = kClosed;
}

}  // namespace platform
