// A stand-in viewer for the host tests: records what it was started with into the file named by
// PELMORA_RECORD, then exits with the number of arguments after its own name.
//
// The record: the argument count and each argument, argv[0] included, every one followed by a
// NUL byte; then the descriptors the program found open, in decimal, each followed by a space.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<int> open;
    if (DIR* fds = opendir("/proc/self/fd")) {
        const int own = dirfd(fds);
        while (const dirent* entry = readdir(fds)) {
            if (entry->d_name[0] == '.') continue;
            const int fd = std::atoi(entry->d_name);
            if (fd != own) open.push_back(fd);
        }
        closedir(fds);
    }
    std::sort(open.begin(), open.end());

    const char* path = std::getenv("PELMORA_RECORD");
    if (path == nullptr) return 255;
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return 255;
    std::string record = std::to_string(argc);
    record.push_back('\0');
    for (int i = 0; i < argc; ++i) {
        record += argv[i];
        record.push_back('\0');
    }
    for (const int fd : open) record += std::to_string(fd) + " ";
    const bool written = std::fwrite(record.data(), 1, record.size(), out) == record.size();
    if (std::fclose(out) != 0 || !written) return 255;
    return argc - 1;
}
