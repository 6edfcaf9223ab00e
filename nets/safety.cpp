// The order in which the safety nets start and are consulted. Each net
// (nets.h) does one thing; what one needs from another is said here.

#include "safety.h"
#include "nets.h"

void start_safety_nets()
{
    // Before anything opens a descriptor, which would otherwise take the
    // number of a closed stream.
    open_standard_streams();
    watch_for_lost_display();
    look_at_display();
    start_crash_watch();
    note_ignored_stop_signals();
}

void take_over_signals()
{
    limit_exit_handlers();
    catch_stop_signals();
    catch_crashes();
    catch_job_stops();
    watch_console();
    watch_frames();
}

bool stop_requested()
{
    pass_came_round();
    stop_if_asked();
    return stop_signal_caught() != 0;
}

const char *why_no_mode_set()
{
    if (const char *limit = too_few_files_allowed())
        return limit;
    if (const char *claimed = display_claimed_elsewhere())
        return claimed;
    return input_held_elsewhere();
}

StartFailure why_allegro_failed()
{
    const StartFailure display = display_failure();
    if (display.step)
        return display;
    if (const char *found = unexplained_failure())
        return {"initialise Allegro", found};
    return {"initialise Allegro", "no display or console it can use"};
}

const char *reason_allegro_did_not_give()
{
    const char *found = unexplained_failure();
    return found ? found : "Allegro gave no reason";
}

const char *display_lacks_mode(int width, int height, int colour_bits)
{
    return mode_not_listed(width, height, colour_bits);
}

// The status a shell gives a process that the signal killed.
int exit_status()
{
    loop_ended();
    const int sig = stop_signal_caught();
    return sig ? 128 + sig : 0;
}

void keep_line_readable()
{
    hold_closing_console();
}
