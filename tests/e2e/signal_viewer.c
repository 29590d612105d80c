/* A stand-in viewer for the signal tests: it notes the signal mask and the ignored signals it
 * started with, counts the stop signals (SIGTERM, SIGINT, SIGHUP) it receives, and creates the
 * file PELMORA_READY once it counts them. After the first of them it creates the file
 * PELMORA_COUNTED and waits 300 ms more, so that a second copy of the same signal would be counted
 * too, writes the file PELMORA_RECORD and exits with status 0 (status 3 when no stop signal came
 * within 30 s).
 *
 * The record, one line each: "blocked=<hex> ignored=<hex>" as /proc/self/status gave them at
 * the start, then "TERM=<n> INT=<n> HUP=<n>". */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static volatile sig_atomic_t counts[3];

static void Count(int signal) {
    if (signal == SIGTERM) ++counts[0];
    if (signal == SIGINT) ++counts[1];
    if (signal == SIGHUP) ++counts[2];
}

/* The hexadecimal mask after "<field>:\t" in /proc/self/status, or "?" when not there. */
static void StatusField(const char* field, char* out, size_t size) {
    snprintf(out, size, "?");
    FILE* status = fopen("/proc/self/status", "r");
    if (status == NULL) return;
    char line[256];
    const size_t length = strlen(field);
    while (fgets(line, sizeof line, status) != NULL) {
        if (strncmp(line, field, length) == 0 && line[length] == ':') {
            snprintf(out, size, "%s", line + length + 2);
            out[strcspn(out, "\n")] = '\0';
            break;
        }
    }
    fclose(status);
}

static void Sleep(long ms) {
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0) {
    }
}

int main(void) {
    char blocked[64], ignored[64];
    StatusField("SigBlk", blocked, sizeof blocked);
    StatusField("SigIgn", ignored, sizeof ignored);

    struct sigaction counting;
    memset(&counting, 0, sizeof counting);
    counting.sa_handler = Count;
    sigemptyset(&counting.sa_mask);
    sigaction(SIGTERM, &counting, NULL);
    sigaction(SIGINT, &counting, NULL);
    sigaction(SIGHUP, &counting, NULL);
    const char* ready = getenv("PELMORA_READY");
    if (ready != NULL) fclose(fopen(ready, "w"));

    for (int waited = 0; counts[0] + counts[1] + counts[2] == 0; waited += 10) {
        if (waited > 30000) return 3;
        Sleep(10);
    }
    const char* counted = getenv("PELMORA_COUNTED");
    if (counted != NULL) fclose(fopen(counted, "w"));
    Sleep(300);

    const char* path = getenv("PELMORA_RECORD");
    FILE* out = path != NULL ? fopen(path, "w") : NULL;
    if (out == NULL) return 255;
    fprintf(out, "blocked=%s ignored=%s\nTERM=%d INT=%d HUP=%d\n", blocked, ignored,
            (int)counts[0], (int)counts[1], (int)counts[2]);
    return fclose(out) == 0 ? 0 : 255;
}
