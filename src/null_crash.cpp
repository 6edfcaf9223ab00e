// Where there is no crash net: a crash ends scene as the system ends it.

#include "nets.h"

#include <cstdio>
#include <cstdlib>

void start_crash_watch() {}

void catch_crashes() {}

void end_stuck(const char *line, int status)
{
    std::fprintf(stderr, "%s\n", line);
    std::_Exit(status);
}
