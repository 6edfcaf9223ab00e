// A lost display on X11. When the X server goes away, Xlib's default handler
// calls exit(), and the libraries' exit handlers then wait forever on the
// lost display. With no display left there is nothing to give back, so scene
// ends at once, with one line. The connection also breaks with the server
// alive when memory runs out under it: that is said as what it is, and the
// watcher gives the desktop its mode back.

#include "x11_lost_display.h"
#include "nets.h"
#include "x11_crash.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Made at start, since the crash path cannot format text.
static char lost_display_line[128], out_of_memory_line[160];

void write_if_possible(int fd, const char *text, std::size_t size)
{
    if (write(fd, text, size) < 0)
        return;
}

// Scene's stderr as it was at start: the display's first opening reads what
// Xlib writes to fd 2, and a lost connection can strike meanwhile.
static int report_fd = STDERR_FILENO;

void say(const char *text)
{
    write_if_possible(report_fd, text, std::strlen(text));
}

// Each thread on the broken connection comes here: one says it.
[[noreturn]] static void end_with(const char *line)
{
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    if (ending.test_and_set())
        for (;;)
            pause();
    say(line);
    _exit(1);
}

void end_on_lost_display()
{
    end_with(lost_display_line);
}

static int on_lost_display(Display *display)
{
    defer_to_crash();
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
    const int kept = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (kept >= 0)
        report_fd = kept;
    XSetIOErrorHandler(on_lost_display);
    std::signal(SIGPIPE, SIG_IGN); // a dead server then shows as a lost connection
}
