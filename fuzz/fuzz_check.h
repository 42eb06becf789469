// An invariant that does not hold is a finding: abort, so that libFuzzer keeps the input.
#ifndef CORVANE_FUZZ_FUZZ_CHECK_H
#define CORVANE_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

#endif
