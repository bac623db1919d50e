// How a fuzz target states a property of the code under test: when it does not hold, the
// target says which one and aborts, which libFuzzer reports as a failure with the input.
#pragma once

#include <cstdio>
#include <cstdlib>

// The defaults are the caller's file and line (clang's and GCC's builtins).
inline void Require(bool condition, const char* file = __builtin_FILE(),
                    int line = __builtin_LINE()) {
    if (!condition) {
        std::fprintf(stderr, "%s:%d: a property does not hold\n", file, line);
        std::abort();
    }
}
