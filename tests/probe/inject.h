// Injecting: what the probe makes happen in the program that it would not do
// by itself, each by a switch of its own (switches.h): Esc held before the
// loop or set at a frame, the mouse installed, a crash or a frame that never returns, a signal or
// a stop in allegro_init, a line printed each pass. The keys of a key script
// go in through XTest, from the test; the clock is the harness's.
#pragma once

namespace probe::inject
{

// The program calls allegro_init: before it, and once it has returned.
void before_init();
void after_init();

// The program itself calls install_keyboard: after the mode set, before the
// first frame.
void before_keyboard();

// The program's loop is about to start.
void loop_starts();

// The object stage's flush of pass `pass`: the program's own frame code,
// outside the flip.
void in_frame_code(long pass);

// Frame `swap` is drawn: inside the flip's swap, before the real one.
void in_swap(long swap);

// Frame `swap` is presented.
void after_swap(long swap);

} // namespace probe::inject
