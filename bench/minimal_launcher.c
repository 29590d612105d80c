/* The least a launcher can do, for the start-up benchmark to measure against: start the viewer
 * with the given arguments and wait for it to end.
 *   minimal_launcher VIEWER [ARGUMENT...]
 */
#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    pid_t child;
    if (posix_spawn(&child, argv[1], NULL, NULL, argv + 1, environ) != 0) return 1;
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}
