// The fixed clock of test runs: with PREFIX_FIXED_CLOCK=1 in its environment
// (PREFIX the project's, framework/variable.h), every wall and elapsed-time
// clock a program reads stands at a fixed instant and moves on by exactly one
// frame's time (1/60 s) each time a frame is presented, and not otherwise. So
// frame N is drawn at the same time on every run and every machine, whatever
// the program reads its time from.
//
// PREFIX_FIXED_CLOCK=wine fixes the clocks that a Windows program reads under
// Wine: the time of day, the performance counter (CLOCK_MONOTONIC_RAW, which
// Wine's alone reads) and the tick counts; Wine's own waits are measured by
// the other elapsed-time clocks, which it must not have standing still.
// PREFIX_FIXED_CLOCK_PROCESS=NAME fixes them only in the process whose command
// line holds NAME.
//
// Part of the probe and of the swap counter, which call frame_presented() at
// each swap.
#pragma once

namespace fixed_clock
{

constexpr long frames_per_second = 60;

// Whether the clocks are fixed in this process.
bool on();

// A frame is on the screen: the clocks move on by one frame. Allegro's timer
// thread, if the program has one, has counted that time before this returns,
// so a counter of install_int is up to date as the next frame is drawn.
void frame_presented();

// The real CLOCK_MONOTONIC, in nanoseconds: for the tools' own time stamps.
long real_monotonic_ns();

} // namespace fixed_clock
