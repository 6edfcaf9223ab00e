// scene's first connection to the X server, before Allegro's.
#pragma once

#include <X11/Xlib.h>

// Opens the display; when it cannot, notes why, for the line that
// allegro_init's failure then gives.
Display *open_display_noting_why();
