// A frame that never returns (an endless loop in a grown scene's frame code,
// or a driver waiting for ever) would leave the desktop in 640x480 with its
// keyboard and pointer grabbed, since the loop never comes round to see a
// stop signal or Esc. Allegro's input thread still reads the keyboard
// meanwhile. So a thread of scene's own looks a few times a second: once a
// stop signal has come, or Esc (the key that ends main's loop) is down, and
// the loop has not come round within the bound, it ends scene the way a
// crash ends it, with the signal's status, or 1 after Esc.

#include "nets.h"
#include "x11_crash.h"

#include <allegro.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <thread>

static std::atomic<long> passes{0};
static std::atomic<bool> loop_over{false};

// Said by main once it has left the loop, as it asks for its status, and by
// an exit handler for a program that ends otherwise: a loop ended by Esc at
// its first pass never asks whether a stop was requested, so the handler
// below would then run after the libraries' own.
void loop_ended()
{
    loop_over = true;
}

void pass_came_round()
{
    // Registered again once the loop runs, after every handler that the
    // libraries registered as they started, so that it runs before theirs:
    // on a busy machine their work (the mode given back, the GL driver's
    // end) can outlast the bound, and it is no frame.
    static const bool registered = std::atexit(loop_ended) == 0;
    (void)registered;
    ++passes;
}

// Counted in looks, not read from a clock: what a clock says can be another
// program's business (a test's fixed clock stands still while no frame comes).
static void *watch(void *)
{
    constexpr auto look_every = std::chrono::milliseconds(50);
    constexpr int looks_before_end = 16;
    int looks_asked = 0;
    long pass_when_asked = 0;
    while (!loop_over) {
        std::this_thread::sleep_for(look_every);
        const long pass = passes;
        if (looks_asked && pass != pass_when_asked)
            looks_asked = 0; // the loop came round, and sees it itself
        if (!looks_asked && !stop_signal_caught() && !key[KEY_ESC])
            continue;
        if (!looks_asked)
            pass_when_asked = pass;
        if (++looks_asked <= looks_before_end || loop_over)
            continue;
        const int sig = stop_signal_caught();
        char line[96];
        std::snprintf(line, sizeof line, "scene: ended by %s%s: the frame did not return",
                      sig ? "SIG" : "Esc", sig ? sigabbrev_np(sig) : "");
        end_stuck(line, sig ? 128 + sig : 1);
    }
    return nullptr;
}

void watch_frames()
{
    // After main's loop the exit handlers have a limit of their own.
    std::atexit(loop_ended);
    // The signals stay with the threads that had them.
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &was);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, watch, nullptr) == 0)
        pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
}
