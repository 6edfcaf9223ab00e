// Where there is no crash net: a crash ends scene as the system ends it.

#include "nets.h"

void start_crash_watch() {}

void catch_crashes() {}
