// The put-back files of launchers in real mode; see put_back_file.h.
#include "platform/host/put_back_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace platform {

std::string PutBackFolder() {
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    return folder != nullptr && *folder == '/' ? folder : "";
}

unsigned long long ProcessStart(long process) {
    const std::string path = "/proc/" + std::to_string(process) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    // "pid (name) state ...": the start is the 22nd field, the 20th after the name. One that
    // has ended and waits only to be reaped (Z, X) runs no more.
    const char* at = std::strrchr(text, ')');
    if (at == nullptr || at[1] != ' ' || at[2] == 'Z' || at[2] == 'X') return 0;
    for (int field = 2; field < 22 && at != nullptr; ++field) at = std::strchr(at + 1, ' ');
    return at == nullptr ? 0 : std::strtoull(at + 1, nullptr, 10);
}

std::string PutBackFilePath(long launcher) {
    const std::string folder = PutBackFolder();
    if (folder.empty()) return "";
    return folder + "/" + kPutBackFilePrefix + std::to_string(launcher);
}

bool WritePutBackFile(const std::string& path, const std::string& recipe) {
    if (path.empty()) return false;
    const std::string text = "launcher " + std::to_string(::getpid()) + " " +
                             std::to_string(ProcessStart(::getpid())) + "\n" + recipe;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!whole) ::unlink(path.c_str());
    return whole;
}

}  // namespace platform
