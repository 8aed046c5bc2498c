// The fuzz targets' check: prints the failed condition with a formatted
// detail and aborts, so that libFuzzer keeps the input.
#ifndef SCRIVEL_FUZZ_CHECK_H
#define SCRIVEL_FUZZ_CHECK_H

#include <stdio.h>
#include <stdlib.h>

#define CHECK(cond, ...)                                                                \
    do {                                                                                \
        if (!(cond)) {                                                                  \
            fprintf(stderr, "check failed: %s (%s:%d)\n  ", #cond, __FILE__, __LINE__); \
            fprintf(stderr, __VA_ARGS__);                                               \
            fputc('\n', stderr);                                                        \
            abort();                                                                    \
        }                                                                               \
    } while (0)

#endif  // SCRIVEL_FUZZ_CHECK_H
