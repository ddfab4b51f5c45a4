#pragma once

#include <cstdlib>

// A property of the input that must hold: the fuzzer reports a crash.
inline void check(bool ok)
{
    if (!ok)
        std::abort();
}
