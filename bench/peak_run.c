/* Runs a command once and prints its wall time and its peak resident size, as
 *   seconds S
 *   peak_kib K
 *   status N
 * Linux counts into a process's peak the resident size its parent had when the process was made:
 * started from a large program (the Python of bench/report.py), a small command would show that
 * program's size. Started from this one, the peak is the command's own.
 *   peak_run COMMAND [ARGUMENT...]
 */
#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 2) {
        fputs("usage: peak_run COMMAND [ARGUMENT...]\n", stderr);
        return 2;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child;
    const int error = posix_spawn(&child, argv[1], NULL, NULL, argv + 1, environ);
    if (error != 0) {
        fprintf(stderr, "peak_run: cannot start %s: %d\n", argv[1], error);
        return 2;
    }
    int status;
    struct rusage usage;
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    printf("seconds %.6f\npeak_kib %ld\nstatus %d\n",
           (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9,
           usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}
