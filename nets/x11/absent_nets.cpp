// The nets that Linux with X11 does not need, each with the reason.

#include "nets.h"

// A terminal's Ctrl-C and its closing come as signals, which stop_signals.cpp
// catches, and a terminal outlives the program.
void watch_console() {}
void hold_closing_console() {}

// The mode set says itself why it failed, or takes another mode, which main
// looks for.
const char *mode_not_listed(int, int, int)
{
    return nullptr;
}
