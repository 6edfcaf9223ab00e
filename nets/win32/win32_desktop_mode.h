// The desktop's mode on Windows, read as scene starts (look_at_display(),
// win32_desktop_mode.cpp), before anything switches it, and given back on the
// ways out: after the libraries' exit handlers, by the crash path and before
// a failure's key prompt.
#pragma once

// Switches the display to the desktop's mode unless it is in it already.
// Without one read at start, to the mode saved as the display's own.
void give_desktop_mode_back();
