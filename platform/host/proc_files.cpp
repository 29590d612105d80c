#include "platform/host/proc_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace platform {

long ReadSmallFile(const char* path, char* text, std::size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const ssize_t n = ::read(fd, text, size - 1);
    ::close(fd);
    if (n < 0) return -1;
    text[n] = '\0';
    return n;
}

const char* ProcessStatAfterName(long pid, char* text, std::size_t size) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    if (ReadSmallFile(path.c_str(), text, size) <= 0) return nullptr;
    const char* close = std::strrchr(text, ')');
    if (close == nullptr || close[1] != ' ' || close[2] == '\0') return nullptr;
    return close + 2;
}

}  // namespace platform
