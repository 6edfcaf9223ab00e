// The end for a lost display on X11, as the crash path meets it.
#pragma once

// For a thread already on the way out (take_the_way_out()): with no display
// left there is nothing to give back, so one line, and status 1. Safe in a
// signal handler.
[[noreturn]] void end_on_lost_display();
