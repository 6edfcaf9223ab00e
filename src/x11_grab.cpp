// AllegroGL switches the mode before it grabs the keyboard and the pointer,
// and when a grab fails it switches to the server's first mode, whatever
// another program is showing. So try both grabs first, on a connection of
// our own, and let go of them before AllegroGL makes its own.

#include "safety.h"

#include <X11/Xlib.h>

const char *input_held_elsewhere()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr; // the mode set says why
    const Window root = DefaultRootWindow(display);
    const char *held = nullptr;
    if (XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) !=
        GrabSuccess)
        held = "another program holds the keyboard";
    else if (XGrabPointer(display, root, False, 0, GrabModeAsync, GrabModeAsync, None, None,
                          CurrentTime) != GrabSuccess)
        held = "another program holds the pointer";
    XUngrabPointer(display, CurrentTime);
    XUngrabKeyboard(display, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return held;
}
