// AllegroGL switches modes through the video-mode extension and, as it ends,
// switches to the server's first mode, not to the one the desktop was in. So
// the desktop's own mode is read before anything switches it, and given back
// after the libraries' own teardown, on every way out. A job-control stop
// saves scene's own mode the same way, to switch back to when continued.

#include "x11_mode.h"

#include <X11/extensions/xf86vmode.h>
#include <X11/extensions/xf86vmproto.h>

#include <cstdio>

namespace
{

struct Timings {
    int width, height, htotal, vtotal, dotclock;
};

Timings desktop{};
bool known = false;
int vidmode_opcode = -1;
char not_back_line[96];

Timings timings_of(const XF86VidModeModeInfo &mode)
{
    return {mode.hdisplay, mode.vdisplay, mode.htotal, mode.vtotal,
            static_cast<int>(mode.dotclock)};
}

bool same(const Timings &a, const Timings &b)
{
    return a.width == b.width && a.height == b.height && a.htotal == b.htotal &&
           a.vtotal == b.vtotal && a.dotclock == b.dotclock;
}

bool current(Display *display, Timings &now)
{
    int dotclock = 0;
    XF86VidModeModeLine line{};
    if (!XF86VidModeGetModeLine(display, DefaultScreen(display), &dotclock, &line))
        return false;
    if (line.privsize > 0)
        XFree(line.c_private);
    now = {line.hdisplay, line.vdisplay, line.htotal, line.vtotal, dotclock};
    return true;
}

int (*xlib_error_handler)(Display *, XErrorEvent *) = nullptr;

bool refused_switch(const XErrorEvent *error)
{
    return error->request_code == vidmode_opcode &&
           error->minor_code == X_XF86VidModeSwitchToMode && error->error_code == BadValue;
}

int forgiving(Display *display, XErrorEvent *error)
{
    return refused_switch(error) ? 0 : xlib_error_handler(display, error);
}

bool switch_refused = false;

int note_refusal(Display *, XErrorEvent *)
{
    switch_refused = true;
    return 0;
}

} // namespace

bool desktop_mode_known()
{
    return known;
}

const char *mode_not_back_line()
{
    return not_back_line;
}

// Switches to `mode` unless `display` is in it already.
static bool switch_to(Display *display, const Timings &mode)
{
    Timings now{};
    if (!current(display, now))
        return false;
    if (same(now, mode))
        return true;
    const int screen = DefaultScreen(display);
    int count = 0;
    XF86VidModeModeInfo **modes = nullptr;
    if (!XF86VidModeGetAllModeLines(display, screen, &count, &modes))
        return false;
    int i = 0;
    while (i < count && !same(timings_of(*modes[i]), mode))
        ++i;
    bool back = false;
    if (i < count) {
        switch_refused = false;
        auto was = XSetErrorHandler(note_refusal);
        XF86VidModeSwitchToMode(display, screen, modes[i]);
        XF86VidModeSetViewPort(display, screen, 0, 0);
        XSync(display, False);
        XSetErrorHandler(was);
        back = !switch_refused;
    }
    XFree(modes);
    return back;
}

// RandR resizes the screen and sets its CRTC's mode without telling the
// video-mode extension, whose mode line then stays the one before, larger
// than the screen: then the desktop's mode is the screen's size. A mode that
// RandR alone knows has no mode line to switch back to: it is still the
// desktop's, and the ways out say that they could not give it back.
static bool save_desktop_mode(Display *display)
{
    int event_base, error_base;
    if (!XQueryExtension(display, "XFree86-VidModeExtension", &vidmode_opcode, &event_base,
                         &error_base) ||
        !current(display, desktop))
        return false;
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    if (desktop.width > width || desktop.height > height) {
        int count = 0;
        XF86VidModeModeInfo **modes = nullptr;
        if (!XF86VidModeGetAllModeLines(display, screen, &count, &modes))
            return false;
        int i = 0;
        while (i < count && !(modes[i]->hdisplay == width && modes[i]->vdisplay == height))
            ++i;
        desktop = i < count ? timings_of(*modes[i]) : Timings{width, height, 0, 0, 0};
        XFree(modes);
    }
    std::snprintf(not_back_line, sizeof not_back_line,
                  "scene: could not give the desktop its %dx%d mode back\n", desktop.width,
                  desktop.height);
    known = true;
    return true;
}

static Timings scene_mode{};

bool save_mode(SavedMode which, Display *display)
{
    if (which == SavedMode::desktop)
        return save_desktop_mode(display);
    return current(display, scene_mode);
}

bool give_back_mode(SavedMode which, Display *display)
{
    if (which == SavedMode::desktop)
        return known && switch_to(display, desktop);
    return switch_to(display, scene_mode);
}

void forgive_refused_mode_switch()
{
    xlib_error_handler = XSetErrorHandler(forgiving);
}
