#pragma once

// The one way the fuzz targets report a broken invariant: a message on standard error and an
// abort, which the fuzzing driver records as a crash and a replay test turns into a failure.
#include <cstdio>
#include <cstdlib>

namespace tessik::fuzz {

inline void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
        std::abort();
    }
}

}  // namespace tessik::fuzz
