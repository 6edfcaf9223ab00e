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
#include <cstdio>
#include <initializer_list>

static volatile std::sig_atomic_t stop_asked = 0;
// The pass in which the stop was asked, and the last in which a continue
// came. Told by pass, not by order: the two handlers can run on two threads
// in either order when the signals come close together.
static volatile std::sig_atomic_t passes = 0, stop_pass = 0, continue_pass = -1;

static void mark_stop(int sig)
{
    stop_asked = sig;
    stop_pass = passes;
}

static void mark_continue(int)
{
    continue_pass = passes;
}

static bool continued_since_asked()
{
    return continue_pass >= stop_pass;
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

// Continued, scene takes the mode and the screen back only with the
// keyboard: covering the screen without it would leave no way to reach scene
// by Esc. Until another program lets go of it, scene stays off the desktop,
// says so once, and looks again between passes. The keyboard, once found
// free, is held on the root window until the mapped window takes it over, so
// that no program can take it in between.
static bool off_the_desktop = false;

static void take_the_desktop_back(Display *display, Window window)
{
    static bool said = false;
    XLOCK();
    bool back = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                              GrabModeAsync, CurrentTime) == GrabSuccess;
    if (back) {
        give_back_mode(SavedMode::scene, display);
        XMapRaised(display, window);
        XSync(display, False);
        back = XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
               GrabSuccess;
        if (back) {
            XGrabPointer(display, window, False,
                         PointerMotionMask | ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                         GrabModeAsync, window, None, CurrentTime);
        } else {
            XUngrabKeyboard(display, CurrentTime);
            XUnmapWindow(display, window);
            give_back_mode(SavedMode::desktop, display);
        }
    }
    XSync(display, False);
    XUNLOCK();
    off_the_desktop = !back;
    if (!back && !said) {
        std::fputs("scene: another program holds the keyboard; scene stays off the desktop "
                   "until it can have it\n",
                   stderr);
        said = true;
    }
}

void stop_if_asked()
{
    passes = passes + 1;
    Display *const display = _xwin.display;
    const Window window = _xwin.window;
    if (off_the_desktop)
        take_the_desktop_back(display, window);
    const int sig = stop_asked;
    if (!sig)
        return;
    stop_asked = 0;
    if (continued_since_asked())
        return;
    if (display && window != None && !off_the_desktop) {
        XLOCK();
        save_mode(SavedMode::scene, display);
        XUngrabPointer(display, CurrentTime);
        XUngrabKeyboard(display, CurrentTime);
        XUnmapWindow(display, window);
        give_back_mode(SavedMode::desktop, display);
        XSync(display, False);
        XUNLOCK();
    }
    // Looked at last just before the stop: a continue between the two is
    // lost, as the system gives a continue that comes before a stop no
    // meaning.
    std::signal(sig, SIG_DFL);
    if (!continued_since_asked())
        raise(sig); // stopped here until SIGCONT
    std::signal(sig, mark_stop);
    if (display && window != None)
        take_the_desktop_back(display, window);
}
