// The safety nets around the libraries: what Allegro and AllegroGL leave
// undone when a run ends other than by Esc, or cannot start. These are the
// calls main() makes, in the order it makes them; the nets themselves sit
// behind them (nets.h), one purpose per file in a folder per platform.
#pragma once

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
// Before the mode set: why it cannot be had (too few files allowed open,
// another scene on the display, the keyboard or pointer held elsewhere), or
// nullptr.
const char *why_no_mode_set();
// Before the mode set: why the display would refuse that mode, as its list of
// modes tells where it has one, or nullptr. Said if the mode set fails.
const char *display_lacks_mode(int width, int height, int colour_bits);
// In the frame loop's condition: a stop signal (Ctrl-C, kill, hang-up) came.
// A job-control stop (Ctrl-Z) is carried out there too.
bool stop_requested();
// The status for main to return: 128 plus the stop signal's number, or 0.
int exit_status();
// After a failure's line: where the console would close with scene and take
// the line along (a double-click's console on Windows), a key waited for.
void keep_line_readable();
