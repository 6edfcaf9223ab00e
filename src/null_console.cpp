// Where a console's Ctrl-C and its closing come as signals, which
// stop_signals.cpp catches.

#include "safety.h"

void watch_console() {}
