/* A viewer that records its launcher's resident size while the launcher waits for it: the VmHWM
 * (peak) and VmRSS (now) lines of /proc/<parent>/status, written to peak.txt in the viewer's own
 * folder. */
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(void) {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 16);
    if (length <= 0) return 1;
    self[length] = 0;
    char* slash = strrchr(self, '/');
    if (slash == NULL) return 1;
    strcpy(slash + 1, "peak.txt");

    char status[64];
    snprintf(status, sizeof status, "/proc/%d/status", (int)getppid());
    FILE* in = fopen(status, "r");
    if (in == NULL) return 1;
    FILE* out = fopen(self, "w");
    if (out == NULL) return 1;
    char line[256];
    while (fgets(line, sizeof line, in) != NULL) {
        if (strncmp(line, "VmHWM:", 6) == 0 || strncmp(line, "VmRSS:", 6) == 0) fputs(line, out);
    }
    fclose(in);
    return fclose(out) == 0 ? 0 : 1;
}
