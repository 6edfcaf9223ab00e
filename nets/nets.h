// The safety nets' contract: what each net offers the order they start in
// (safety.cpp), which alone defines what main calls. The stop signals are the
// same on every platform (stop_signals.cpp); a platform's folder defines the
// rest, x11/ on Linux and win32/ on Windows, and a net it does without in its
// absent_nets.cpp, with the reason.
#pragma once

#include "safety.h"

#include <cstddef>

// stop_signals.cpp: the signals that end the loop as Esc does. Which of them
// were ignored when scene started is noted before Allegro starts, since
// Allegro puts handlers of its own over them all; they are caught after it.
extern const int stop_signals[];
extern const std::size_t stop_signal_count;
void request_stop(int sig);
void note_ignored_stop_signals();
void catch_stop_signals();
// The stop signal that came, or 0.
int stop_signal_caught();

// x11_lost_display.cpp: a lost connection to the display ends scene at once
// with one line; set before the display is first opened.
void watch_for_lost_display();
// x11_display.cpp: scene's first connection to the display, before Allegro's.
// What it meets is what display_failure() tells when allegro_init() fails,
// and the desktop's mode read there is the one the crash watch gives back:
// so it comes before both. win32_desktop_mode.cpp: the desktop's mode alone.
void look_at_display();
// Why the display cannot be opened: the step ("open the display :1") and the
// reason, or both nullptr.
StartFailure display_failure();

// x11_crash.cpp, win32_crash.cpp; each also gives the desktop its mode back
// after the libraries' exit handlers.
void start_crash_watch();
void catch_crashes();

// linux_frame_watch.cpp: a stop signal, or Esc, that the frame loop does not
// come round to see within a bound, since the frame never returns, ends
// scene as a crash would. The loop says each time it comes round, and main
// when it has left the loop.
void watch_frames();
void pass_came_round();
void loop_ended();

// linux_limits.cpp: why a library failed where it gave no reason (a thread it
// could not start), or nullptr; and a time limit on the exit handlers, set
// once the libraries have registered theirs, and lifted by a crash on its way
// out (safe in a signal handler), whose story it is.
const char *unexplained_failure();
// The same for a limit on open files too low for the libraries to start in
// (some of their failures there are crashes), or nullptr.
const char *too_few_files_allowed();
void limit_exit_handlers();
void lift_exit_limit();

// x11_suspend.cpp: a job-control stop (Ctrl-Z) marked, then carried out
// between two passes.
void catch_job_stops();
void stop_if_asked();

// x11_claim.cpp: the display claimed for this scene while it lives, or why it
// cannot be: another scene holds it.
const char *display_claimed_elsewhere();

// x11_grab.cpp: why the keyboard or pointer cannot be had, or nullptr.
const char *input_held_elsewhere();

// win32_modes.cpp: why the display would refuse that mode, as its own list of
// modes tells, or nullptr.
const char *mode_not_listed(int width, int height, int colour_bits);

// posix_streams.cpp: closed standard streams opened on /dev/null, before
// anything else is opened.
void open_standard_streams();

// win32_console.cpp: the console's Ctrl-C, Ctrl-Break and closing as stop
// signals; and after a failure's line, where the console would close with
// scene and take the line along (a double-click's console), a key waited for.
void watch_console();
void hold_closing_console();
