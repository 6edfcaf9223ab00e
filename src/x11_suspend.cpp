// A job-control stop (Ctrl-Z's SIGTSTP, or SIGTTIN and SIGTTOU for a
// background job at the terminal) would leave the desktop in 640x480 with
// its keyboard and pointer grabbed, so that it takes no input until someone
// continues scene. So the signal only marks the stop, and the frame loop,
// between two passes, lets go of the desktop first: the grabs released, the
// window unmapped and the desktop's mode back; then it stops. When continued
// it takes them again, as AllegroGL took them, and the passes go on. A
// continue that comes before the loop has carried out the stop cancels it,
// or scene would stay stopped with nothing left to continue it. The calls go
// to Allegro's own connection and window, under Allegro's lock.

#include "nets.h"
#include "x11_mode.h"

#include <allegro.h>
#include <allegro/platform/aintunix.h>
#include <xalleg.h>

#include <csignal>
#include <initializer_list>

static volatile std::sig_atomic_t stop_asked = 0;
// How many continues came, and how many had when the stop was asked.
static volatile std::sig_atomic_t continues = 0, continues_at_stop = 0;

static void mark_stop(int sig)
{
    stop_asked = sig;
    continues_at_stop = continues;
}

static void mark_continue(int)
{
    continues = continues + 1;
}

static bool continued_since_asked()
{
    return continues != continues_at_stop;
}

void catch_job_stops()
{
    for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        // Ignored from the start, as outside job control, it stays ignored.
        if (std::signal(sig, SIG_IGN) != SIG_IGN)
            std::signal(sig, mark_stop);
    }
    std::signal(SIGCONT, mark_continue);
}

void stop_if_asked()
{
    const int sig = stop_asked;
    if (!sig)
        return;
    stop_asked = 0;
    if (continued_since_asked())
        return;
    Display *const display = _xwin.display;
    const Window window = _xwin.window;
    if (display && window != None) {
        XLOCK();
        save_mode(SavedMode::scene, display);
        XUngrabPointer(display, CurrentTime);
        XUngrabKeyboard(display, CurrentTime);
        XUnmapWindow(display, window);
        give_back_mode(SavedMode::desktop, display);
        XSync(display, False);
        XUNLOCK();
    }
    if (!continued_since_asked()) {
        std::signal(sig, SIG_DFL);
        raise(sig); // stopped here until SIGCONT
        std::signal(sig, mark_stop);
    }
    if (!display || window == None)
        return;
    XLOCK();
    give_back_mode(SavedMode::scene, display);
    XMapRaised(display, window);
    XSync(display, False);
    XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XGrabPointer(display, window, False, PointerMotionMask | ButtonPressMask | ButtonReleaseMask,
                 GrabModeAsync, GrabModeAsync, window, None, CurrentTime);
    XSync(display, False);
    XUNLOCK();
}
