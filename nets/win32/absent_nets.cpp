// The nets that Windows does not need, each with the reason.

#include "nets.h"

// scene makes no connection of its own to the display: nothing to watch, and
// Allegro's failure to start has no more to tell.
void watch_for_lost_display() {}
StartFailure display_failure()
{
    return {nullptr, nullptr};
}

// The mode set itself keeps a second scene off a display that has one.
const char *display_claimed_elsewhere()
{
    return nullptr;
}

// No program holds Windows' keyboard as an X client can; under Wine, where
// one can, Wine does not tell scene.exe (docs/windows.md).
const char *input_held_elsewhere()
{
    return nullptr;
}

// No limit of the system's is known to leave the libraries without a reason
// or hanging on their way out.
const char *unexplained_failure()
{
    return nullptr;
}
const char *too_few_files_allowed()
{
    return nullptr;
}
void limit_exit_handlers() {}
void lift_exit_limit() {}

// A closed standard stream is not taken by a connection or a pipe.
void open_standard_streams() {}

// A stop of the process does not leave the desktop taken.
void catch_job_stops() {}
void stop_if_asked() {}

// A frame that never returns is left to the system.
void watch_frames() {}
void pass_came_round() {}
void loop_ended() {}
