// Allegro says nothing when it cannot open the display. So scene opens it
// first, on a connection of its own, and notes what went wrong: no such
// display name, no server there, or a server that refused access. Xlib writes
// the server's reason for a refusal on stderr itself as Allegro tries; this
// first attempt's is read into the note, so that it is said once. The same
// connection reads the desktop's mode, before anything switches it.

#include "nets.h"
#include "x11_mode.h"

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static char display_step[128];
static char refusal[288];
static const char *display_reason = nullptr;

static Display *open_display_noting_why()
{
    const char *name = XDisplayName(nullptr);
    int said[2] = {-1, -1};
    const int kept = dup(STDERR_FILENO);
    if (kept >= 0 && pipe2(said, O_CLOEXEC | O_NONBLOCK) == 0)
        dup2(said[1], STDERR_FILENO);
    Display *display = XOpenDisplay(nullptr);
    char reason[256] = "";
    if (said[0] >= 0) {
        dup2(kept, STDERR_FILENO);
        close(said[1]);
        const ssize_t got = read(said[0], reason, sizeof reason - 1);
        reason[got > 0 ? got : 0] = '\0';
        close(said[0]);
    }
    if (kept >= 0)
        close(kept);
    if (display || !*name)
        return display;

    std::snprintf(display_step, sizeof display_step, "open the display %s", name);
    char *host = nullptr;
    int number = 0, screen = 0;
    if (!xcb_parse_display(name, &host, &number, &screen))
        display_reason = "not a display name";
    else if (const char *limit = too_few_files_allowed())
        display_reason = limit;
    else if (std::strstr(reason, "uthoriz") || std::strstr(reason, "COOKIE"))
        display_reason = "the server refused access (wrong or missing cookie)";
    else if (*reason) {
        // Some other refusal, such as too many clients: in the server's words.
        reason[std::strcspn(reason, "\n")] = '\0';
        std::snprintf(refusal, sizeof refusal, "the server refused access: %s", reason);
        display_reason = refusal;
    } else
        display_reason = "no X server answers there";
    std::free(host);
    return nullptr;
}

void look_at_display()
{
    if (Display *display = open_display_noting_why()) {
        save_mode(SavedMode::desktop, display);
        XCloseDisplay(display);
    }
}

// Told from what look_at_display() met, which came before allegro_init(); a
// display that it could open may have gone since, which another look tells.
StartFailure display_failure()
{
    if (!display_reason)
        if (Display *display = open_display_noting_why())
            XCloseDisplay(display);
    if (display_reason)
        return {display_step, display_reason};
    return {nullptr, nullptr};
}
