// Observing: what Allegro's key[] and, once the mouse is installed, mouse_x,
// mouse_y and mouse_b show of the keys and buttons of probe/keys.h before
// each frame is drawn, awaited for what a test puts through XTest
// (framework/preload/hold.h) and recorded as a key script
// (switches::record_keys).
#pragma once

namespace probe::key_state
{

// The program's install_mouse() succeeded: only then do mouse_x, mouse_y and
// mouse_b follow the pointer.
void note_mouse_installed();

// Frame `frame` is about to be drawn, before the test puts its keys and
// moves: a move is from where the pointer is now.
void before_frame(long frame);

// Whether each key or button of `expected`, "LEFT 1 MOUSE_LEFT 0", is down
// (1) or up (0) in key[] or mouse_b, and mouse_x and mouse_y have made its
// move ("MOVE 40,-10"); those that are not, or have no name here, go into
// `unseen`.
bool seen(const char *expected, char *unseen, int size);

// Writes what key[] and the mouse show before frame `frame` is drawn, where
// it differs from what they showed before the last.
void record(long frame);

} // namespace probe::key_state
