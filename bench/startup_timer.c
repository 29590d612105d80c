/* Times two commands against each other: runs them alternately, each pair in the order opposite
 * to the last, so that drift of the machine falls on both alike, and prints each one's median
 * and the ratio of the medians. Every run must end with status 0. The commands' output goes to
 * /dev/null, so that a terminal's speed does not count.
 *   startup_timer RUNS WARMUP -- COMMAND_A [ARGUMENT...] -- COMMAND_B [ARGUMENT...]
 */
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static posix_spawn_file_actions_t g_quiet;

/* Wall time of one whole run, spawn to end, in microseconds; negative when the run failed. */
static double TimeOneRun(char** command) {
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child;
    if (posix_spawn(&child, command[0], &g_quiet, NULL, command, environ) != 0) return -1;
    int status;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return (double)(end.tv_sec - start.tv_sec) * 1e6 + (double)(end.tv_nsec - start.tv_nsec) / 1e3;
}

static int Ascending(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static double Median(double* values, int count) {
    qsort(values, (size_t)count, sizeof *values, Ascending);
    return count % 2 != 0 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

int main(int argc, char** argv) {
    if (argc < 6 || strcmp(argv[3], "--") != 0) {
        fputs("usage: startup_timer RUNS WARMUP -- COMMAND_A... -- COMMAND_B...\n", stderr);
        return 2;
    }
    const int runs = atoi(argv[1]);
    const int warmup = atoi(argv[2]);
    char** a = argv + 4;
    char** b = NULL;
    for (int i = 4; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0) {
            argv[i] = NULL;
            b = argv + i + 1;
            break;
        }
    }
    if (runs < 1 || b == NULL || b[0] == NULL) return 2;
    posix_spawn_file_actions_init(&g_quiet);
    posix_spawn_file_actions_addopen(&g_quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&g_quiet, 2, "/dev/null", O_WRONLY, 0);

    double* timesA = malloc(sizeof(double) * (size_t)runs);
    double* timesB = malloc(sizeof(double) * (size_t)runs);
    if (timesA == NULL || timesB == NULL) return 1;
    for (int i = -warmup; i < runs; ++i) {
        const int aFirst = (i & 1) == 0;
        const double first = TimeOneRun(aFirst ? a : b);
        const double second = TimeOneRun(aFirst ? b : a);
        if (first < 0 || second < 0) {
            fprintf(stderr, "startup_timer: a run of %s failed\n", (first < 0) == aFirst ? a[0] : b[0]);
            return 1;
        }
        if (i < 0) continue;
        timesA[i] = aFirst ? first : second;
        timesB[i] = aFirst ? second : first;
    }
    const double medianA = Median(timesA, runs);
    const double medianB = Median(timesB, runs);
    printf("runs %d\nmedian_a_us %.1f\nmedian_b_us %.1f\nratio %.3f\n", runs, medianA, medianB,
           medianA / medianB);
    free(timesA);
    free(timesB);
    return 0;
}
