/* A fake tool that prints the line of /proc/self/status naming the signals it was started with
 * blocked ("SigBlk:\t<hex mask>"), so a test can see what mask a started tool inherits. */
#include <stdio.h>
#include <string.h>

int main(void) {
    FILE* status = fopen("/proc/self/status", "r");
    if (!status) return 2;
    char line[256];
    int found = 0;
    while (!found && fgets(line, sizeof line, status)) {
        if (strncmp(line, "SigBlk:", 7) == 0) {
            fputs(line, stdout);
            found = 1;
        }
    }
    fclose(status);
    return found ? 0 : 3;
}
