// Ctrl-C, kill and hang-up end the frame loop as Esc does, so that the
// libraries' exit handlers still give the desktop its mode back; Allegro's own
// handlers for them can hang the process or leave the mode switched.

#include "nets.h"

#include <csignal>

const int stop_signals[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};
const std::size_t stop_signal_count = sizeof stop_signals / sizeof stop_signals[0];

static volatile std::sig_atomic_t stop_signal = 0;
// Bit i set: stop_signals[i] was ignored when scene started.
static unsigned inherited_ignored = 0;

void request_stop(int sig)
{
    stop_signal = sig;
}

// A stop signal ignored from the start (nohup, a background job) stays
// ignored.
void note_ignored_stop_signals()
{
    for (std::size_t i = 0; i < stop_signal_count; ++i) {
        void (*was)(int) = std::signal(stop_signals[i], SIG_IGN);
        if (was == SIG_IGN)
            inherited_ignored |= 1u << i;
        std::signal(stop_signals[i], was);
    }
}

void catch_stop_signals()
{
    for (std::size_t i = 0; i < stop_signal_count; ++i)
        std::signal(stop_signals[i], (inherited_ignored >> i & 1) ? SIG_IGN : request_stop);
}

int stop_signal_caught()
{
    return stop_signal;
}
