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
// modes tells where it has one, or nullptr; said in place of the mode set.
const char *display_lacks_mode(int width, int height, int colour_bits);
// In the frame loop's condition: a stop signal (Ctrl-C, kill, hang-up) came.
// A job-control stop (Ctrl-Z) is carried out there too.
bool stop_requested();
// The status for main to return: 128 plus the stop signal's number, or 0.
int exit_status();
// After a failure's line: where the console would close with scene and take
// the line along (a double-click's console on Windows), a key waited for.
// Once only: a failure that returns from main has it done there (below).
void keep_line_readable();

// On Windows, where Allegro's END_OF_MAIN() hands main to its own WinMain:
// main's status on the way out, kept readable as above when it is a failure's
// (neither 0 nor a stop signal's), so that a check of the scene's own, which
// prints its line and returns 1, is read as the program's are; then the exit
// handlers, and the process ended with that status at once (win32_exit.cpp
// says why). Needs Allegro's headers first, which rename main.
#if defined(ALLEGRO_WINDOWS) && defined(ALLEGRO_MAGIC_MAIN)
int keep_failure_readable(int status);
[[noreturn]] void exit_at_once(int status);
#undef END_OF_MAIN
#define END_OF_MAIN()                                                                              \
    static int main_to_the_end(int argc, char **argv)                                              \
    {                                                                                              \
        using Main = int (*)(int, char **);                                                        \
        exit_at_once(keep_failure_readable(                                                        \
            reinterpret_cast<Main>(reinterpret_cast<void *>(_mangled_main))(argc, argv)));         \
    }                                                                                              \
    int __stdcall WinMain(void *instance, void *previous, char *command_line, int show)            \
    {                                                                                              \
        return _WinMain(reinterpret_cast<void *>(main_to_the_end), instance, previous,             \
                        command_line, show);                                                       \
    }
#endif
