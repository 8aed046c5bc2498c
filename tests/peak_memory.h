// The process's resident memory as the kernel reports it, for tests and
// programs that bound what a run may take.
#ifndef SCRIVEL_TEST_PEAK_MEMORY_H
#define SCRIVEL_TEST_PEAK_MEMORY_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1.
inline long status_kib(const char *field) {
    FILE *f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    const size_t n = strlen(field);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0 && line[n] == ':') {
            value = strtol(line + n + 1, nullptr, 10);
            break;
        }
    fclose(f);
    return value;
}

// Makes VmHWM start again from VmRSS; false where the kernel cannot.
inline bool reset_peak_rss() {
    FILE *f = fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool ok = fputs("5", f) >= 0;
    return fclose(f) == 0 && ok;
}

#endif  // SCRIVEL_TEST_PEAK_MEMORY_H
