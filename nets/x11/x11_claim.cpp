// Two scenes started together on one display each switch the mode and grab
// the input in their turn, and the one that stays is left in the server's
// first mode with its picture in a corner. So before its mode set scene
// claims the display, as a selection that the server keeps while scene's own
// connection for it stays open, that is while scene lives; a display already
// claimed is another scene's, which is left alone.

#include "nets.h"

#include <X11/Xlib.h>

#include <cstdio>

const char *display_claimed_elsewhere()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr; // the mode set says why
    char name[64];
    std::snprintf(name, sizeof name, "_SCENE_S%d", DefaultScreen(display));
    const Atom claim = XInternAtom(display, name, False);
    const Window owner =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Looked at and taken in one go, which another scene cannot come between.
    XGrabServer(display);
    const bool free = XGetSelectionOwner(display, claim) == None;
    if (free)
        XSetSelectionOwner(display, claim, owner, CurrentTime);
    XUngrabServer(display);
    XSync(display, False);
    if (free)
        return nullptr; // the connection stays open, and the claim with it
    XCloseDisplay(display);
    return "another scene holds this display";
}
