/*
 * Reports a broken promise on stderr, then aborts without unwinding.
 */
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzzcheck.h"

void fuzzFailure(const std::string& what) {
    std::fprintf(stderr, "broken promise: %s\n", what.c_str());
    std::abort();
}
