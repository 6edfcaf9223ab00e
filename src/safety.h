// The safety nets around the libraries: what Allegro and AllegroGL leave
// undone when a run ends other than by Esc, or cannot start. main() calls
// the first nine; the rest join the files that make them up, one purpose and
// platform each, which CMake picks.
#pragma once

#include <cstddef>

// Before Allegro starts.
void start_safety_nets();
// When allegro_init() fails: the step and the reason for the failure line.
// When another step fails without Allegro's reason: the reason found, if any.
struct StartFailure {
    const char *step, *reason;
};
StartFailure why_allegro_failed();
const char *reason_allegro_did_not_give();
// Right after allegro_init(), which puts handlers of its own over ours.
void take_over_signals();
// Before the mode set: why the keyboard or pointer cannot be had, or nullptr.
const char *input_held_elsewhere();
// Before the mode set: why the display would refuse that mode, as its list of
// modes tells (win32_modes.cpp), or nullptr. Said if the mode set fails.
const char *display_lacks_mode(int width, int height, int colour_bits);
// In the frame loop's condition: a stop signal (Ctrl-C, kill, hang-up) came.
// A job-control stop (Ctrl-Z) is carried out there too.
bool stop_requested();
// The status for main to return: 128 plus the stop signal's number, or 0.
int exit_status();
// After a failure's line: where the console would close with scene and take
// the line along (a double-click's console on Windows), a key waited for.
void keep_line_readable();

// stop_signals.cpp: the signals that end the loop as Esc does.
extern const int stop_signals[];
extern const std::size_t stop_signal_count;
void request_stop(int sig);

// x11_crash.cpp, or null_crash.cpp where there is no crash net.
void start_crash_watch();
void catch_crashes();

// posix_limits.cpp, or null_limits.cpp: why a library failed where it gave no
// reason (a thread it could not start), or nullptr; and a time limit on the
// exit handlers, set once the libraries have registered theirs, and lifted
// by a crash on its way out (safe in a signal handler), whose story it is.
const char *unexplained_failure();
void limit_exit_handlers();
void lift_exit_limit();

// x11_suspend.cpp, or null_suspend.cpp where a stop leaves the desktop free:
// a job-control stop (Ctrl-Z) marked, then carried out between two passes.
void catch_job_stops();
void stop_if_asked();

// posix_streams.cpp, or null_streams.cpp where closed streams cannot be
// taken by a connection or a pipe.
void open_standard_streams();

// win32_console.cpp, or null_console.cpp where there is no console to watch
// (keep_line_readable() too).
void watch_console();
