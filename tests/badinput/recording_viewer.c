/* A viewer for the bad-input tests: writes its whole argv, each argument followed by a NUL byte,
 * to "<its own file name>.argv" in its own folder, then ends as VIEWER_END says: 0 exits with
 * status 0, a positive number exits with that status, -1 kills itself with SIGKILL. */
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#ifndef VIEWER_END
#define VIEWER_END 0
#endif

int main(int argc, char** argv) {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 8);
    if (length <= 0) return 100;
    path[length] = 0;
    strcat(path, ".argv");
    FILE* out = fopen(path, "wb");
    if (out == NULL) return 101;
    for (int i = 0; i < argc; ++i) fwrite(argv[i], 1, strlen(argv[i]) + 1, out);
    if (fclose(out) != 0) return 102;
    if (VIEWER_END < 0) raise(SIGKILL);
    return VIEWER_END;
}
