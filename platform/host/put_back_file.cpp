// The put-back files of launchers in real mode; see put_back_file.h.
#include "platform/host/put_back_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/host/proc_files.h"

namespace platform {

std::string PutBackFolder() {
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    return folder != nullptr && *folder == '/' ? folder : "";
}

unsigned long long ProcessStart(long process) {
    char text[1024];
    // From the state, the stat's third field, on: the start is the 22nd. One that has ended and
    // waits only to be reaped (Z, X) runs no more.
    const char* state = ProcessStatAfterName(process, text, sizeof text);
    if (state == nullptr || *state == 'Z' || *state == 'X') return 0;
    const char* at = state - 1;  // the space before the state
    for (int field = 3; field < 22 && at != nullptr; ++field) at = std::strchr(at + 1, ' ');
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
