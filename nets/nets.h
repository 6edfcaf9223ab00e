// The safety nets' contract: what each net offers the order they start in
// (safety.cpp) and the other nets. Each net has a file per platform, and a
// null_* file that does nothing where a platform has no such net.
#pragma once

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

// x11_lost_display.cpp, or null_display.cpp: a lost connection to the display
// ends scene at once with one line; set before the display is first opened.
void watch_for_lost_display();
// x11_display.cpp, or null_display.cpp: scene's first connection to the
// display, before Allegro's. What it meets is what why_allegro_failed() tells
// when allegro_init() fails, and the desktop's mode read there is the one the
// crash watch gives back: so it comes before both.
void look_at_display();

// x11_crash.cpp, or null_crash.cpp where there is no crash net.
void start_crash_watch();
void catch_crashes();
// The way out for a frame that never returns, taken on another thread: the
// desktop's mode back as after a crash, `line` said (without its newline),
// then the end with `status`. Nothing of the libraries', whose locks the
// frame may hold.
[[noreturn]] void end_stuck(const char *line, int status);

// posix_frame_watch.cpp, or null_frame_watch.cpp: a stop signal, or Esc,
// that the frame loop does not come round to see within a bound, since the
// frame never returns, ends scene through end_stuck(). The loop says each
// time it comes round.
void watch_frames();
void pass_came_round();

// posix_limits.cpp, or null_limits.cpp: why a library failed where it gave no
// reason (a thread it could not start), or nullptr; and a time limit on the
// exit handlers, set once the libraries have registered theirs, and lifted
// by a crash on its way out (safe in a signal handler), whose story it is.
const char *unexplained_failure();
// The same for a limit on open files too low for the libraries to start in
// (some of their failures there are crashes), or nullptr.
const char *too_few_files_allowed();
void limit_exit_handlers();
void lift_exit_limit();

// x11_suspend.cpp, or null_suspend.cpp where a stop leaves the desktop free:
// a job-control stop (Ctrl-Z) marked, then carried out between two passes.
void catch_job_stops();
void stop_if_asked();

// x11_claim.cpp, or null_claim.cpp: the display claimed for this scene
// while it lives, or why it cannot be: another scene holds it.
const char *display_claimed_elsewhere();

// x11_grab.cpp, or null_grab.cpp where the mode set itself says so: why the
// keyboard or pointer cannot be had, or nullptr.
const char *input_held_elsewhere();

// posix_streams.cpp, or null_streams.cpp where closed streams cannot be
// taken by a connection or a pipe.
void open_standard_streams();

// win32_console.cpp, or null_console.cpp where there is no console to watch.
void watch_console();
