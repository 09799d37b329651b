#pragma once

#include <string>

// A promise of the code under test that an input broke. The libFuzzer programs stop on it and keep
// the input; the corpus replay in the test suite reports it as a failure naming the input.
[[noreturn]] void fuzzFailure(const std::string& what);

inline void fuzzCheck(bool holds, const char* what) {
    if (!holds) fuzzFailure(what);
}
