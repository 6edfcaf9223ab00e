// Observing: the checks of every presented frame (the GL error state, the
// modelview stack's depth against its depth as the loop starts, the
// process's memory), reported at exit into the log (switches::frame_log) or,
// for GL errors, on stderr (switches::gl_errors); and the mark in a GL trace
// where the program's own calls begin (switches::trace_mark).
#pragma once

#include <cstdio>

namespace probe::frame_checks
{

// The log, or nullptr when none is asked for.
std::FILE *log();

// The program's loop is about to start, the mode set and the context
// current: the trace is marked, the stack's depth taken, and the libraries'
// own start-up errors cleared.
void loop_starts();

// Frame `swap` is drawn and about to be presented.
void before_swap(long swap);

// Frame `swap` is presented.
void after_swap(long swap);

} // namespace probe::frame_checks
