// Observing: the start-up calls log (switches::calls), a line per call that
// the program itself makes, in the libraries' own names. The calls that only
// the log takes over are in calls.cpp; those that the probe also injects
// into, in probe.cpp, log through LOG too.
#pragma once

#include "probe/interpose.h"

#include <cstdio>

namespace probe::calls
{

// The log, or nullptr when none is asked for.
std::FILE *file();

} // namespace probe::calls

// In a function that takes over a library's call: a line into the log, if
// there is one and the program itself made the call.
#define LOG(...)                                                                                   \
    do {                                                                                           \
        if (probe::calls::file() && probe::from_program(__builtin_return_address(0)))              \
            std::fprintf(probe::calls::file(), __VA_ARGS__);                                       \
    } while (0)
