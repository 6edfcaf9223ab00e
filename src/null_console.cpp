// Where a console's Ctrl-C and its closing come as signals, which
// stop_signals.cpp catches.

#include "nets.h"

void watch_console() {}
