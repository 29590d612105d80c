// The standard descriptors made safe before a program opens anything.
#include "platform/host/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

void OpenStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is taken, and every lower one is open by now: this one.
        int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
        // Without /dev/null (a bare chroot) a descriptor of the root folder holds the place:
        // reading and writing it fail as they would on a closed one.
        if (opened < 0) opened = ::open("/", O_PATH);
        if (opened >= 0 && opened != fd) ::close(opened);  // some other thread took the number
    }
}

int StatusAfterOutput(const char* program, int status) {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return status;
    std::fprintf(stderr, "%s: cannot write the output: %s\n", program, std::strerror(errno));
    return 2;
}

}  // namespace platform
