// AllegroGL switches the mode before it grabs the keyboard and the pointer,
// and when a grab fails it switches to the server's first mode, whatever
// another program is showing. So try both grabs first, on a connection of
// our own, and let go of them before AllegroGL makes its own. A grab held
// for a moment, as a window manager's key binding holds the keyboard while
// its keys are down when it starts scene, is waited out for a short time.

#include "nets.h"

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

// Tries to take `grab` until it is had, or is refused for good, or has been
// held elsewhere for the whole wait. Counted in tries, not read from a clock:
// a test's fixed clock stands still before the first frame.
template <typename Grab> static int take(Grab grab)
{
    constexpr auto try_every = std::chrono::milliseconds(20);
    constexpr int tries = 100;
    int result = grab();
    for (int i = 1; i < tries && (result == AlreadyGrabbed || result == GrabFrozen); ++i) {
        std::this_thread::sleep_for(try_every);
        result = grab();
    }
    return result;
}

const char *input_held_elsewhere()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr; // the mode set says why
    const Window root = DefaultRootWindow(display);
    const char *held = nullptr;
    if (take([&] {
            return XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        }) != GrabSuccess)
        held = "another program holds the keyboard";
    else if (take([&] {
                 return XGrabPointer(display, root, False, 0, GrabModeAsync, GrabModeAsync, None,
                                     None, CurrentTime);
             }) != GrabSuccess)
        held = "another program holds the pointer";
    XUngrabPointer(display, CurrentTime);
    XUngrabKeyboard(display, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return held;
}
