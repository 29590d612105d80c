// The program's environment and its appended files, on POSIX.
#include "platform/common/program_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/text.h"

namespace platform {

std::optional<std::u16string> EnvironmentValue(const char16_t* name) {
    const char* value = std::getenv(Utf16ToUtf8(name).c_str());
    if (value == nullptr) return std::nullopt;
    return Utf8ToUtf16(value);
}

// Close-on-exec, so that the viewer never inherits the file.
bool AppendFile::Open(std::u16string_view path) {
    Close();
    const int fd = ::open(Utf16ToUtf8(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    handle_ = fd;
    return true;
}

bool AppendFile::Append(std::string_view bytes) {
    if (handle_ == kClosed) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void AppendFile::Close() {
    if (handle_ == kClosed) return;
    ::close(static_cast<int>(handle_));
    handle_ = kClosed;
}

}  // namespace platform
