// Where a console's Ctrl-C and its closing come as signals, which
// stop_signals.cpp catches, and a terminal outlives the program.

#include "nets.h"
#include "safety.h"

void watch_console() {}

void keep_line_readable() {}
