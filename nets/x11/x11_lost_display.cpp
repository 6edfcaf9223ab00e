// A lost display on X11. When the X server goes away, Xlib's default handler
// calls exit(), and the libraries' exit handlers then wait forever on the
// lost display. With no display left there is nothing to give back, so scene
// ends at once, with one line. The connection also breaks with the server
// alive when memory runs out under it: that is said as what it is, and the
// watcher gives the desktop its mode back.

#include "x11_lost_display.h"
#include "nets.h"
#include "posix_way_out.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

// Made at start, since the crash path cannot format text.
static char lost_display_line[128], out_of_memory_line[160];

[[noreturn]] static void end_with(const char *line)
{
    say(line);
    _exit(1);
}

void end_on_lost_display()
{
    end_with(lost_display_line);
}

// Each thread on the broken connection comes here: one says it, unless a
// crash is on its way out already and tells its own story.
static int on_lost_display(Display *display)
{
    take_the_way_out();
    if (xcb_connection_has_error(XGetXCBConnection(display)) == XCB_CONN_CLOSED_MEM_INSUFFICIENT)
        end_with(out_of_memory_line);
    end_on_lost_display();
}

void watch_for_lost_display()
{
    std::snprintf(lost_display_line, sizeof lost_display_line,
                  "scene: lost the connection to the display %s\n", XDisplayName(nullptr));
    std::snprintf(out_of_memory_line, sizeof out_of_memory_line,
                  "scene: ran out of memory, which broke its connection to the display %s\n",
                  XDisplayName(nullptr));
    keep_stderr();
    XSetIOErrorHandler(on_lost_display);
    std::signal(SIGPIPE, SIG_IGN); // a dead server then shows as a lost connection
}
