// Holding the program inside the presentation of chosen frames, so that a
// test can grab exactly that frame from the screen: with
// PREFIX_PROBE_HOLD=DIR and PREFIX_PROBE_HOLD_AT="1 30 120" (PREFIX the
// project's, framework/variable.h), once each of those frames is on the
// screen its number goes as a line into the FIFO DIR/held, and the program
// waits for a line from the FIFO DIR/release (or for the other end to go)
// before it goes on.
//
// With PREFIX_PROBE_KEYS_AT="10 40" it also stops before each of those frames
// is drawn, for keys to go down or up that that frame must see: it writes
// "keys 10" into DIR/held and reads a line from DIR/release naming the keys
// that frame must find and how ("LEFT 1 SPACE 0"), and the pointer's buttons
// ("MOUSE_LEFT 1") and move ("MOVE 40,-10": mouse_x and mouse_y that much
// from where they were as it stopped). Where it can read Allegro's key[],
// mouse_x, mouse_y and mouse_b it waits until they say so and answers "seen
// MS" (or "unseen MS NAME..." after a limit, a move as "MOVE:X,Y:SAW:X,Y",
// where it was to be and where it is, and "NOMOUSE" if the mouse is not
// installed); where it cannot, it answers "unchecked". Then it goes on.
//
// Part of the probe and of the swap counter, which call these at each swap.
#pragma once

namespace frame_hold
{

// The words of the pointer's part of that exchange.
constexpr char pointer_move[] = "MOVE";
constexpr char no_mouse[] = "NOMOUSE";

// Whether frame `frame` (counted from 1) is one to hold at.
bool chosen(long frame);

// If `frame` is chosen, says so and waits to be let go.
void hold(long frame);

// Whether keys change as frame `frame` is drawn.
bool keys_at(long frame);

// Whether every key of `expected` ("LEFT 1 SPACE 0") is as it says; if not,
// the names of those that are not go into `unseen`.
using KeysSeen = bool (*)(const char *expected, char *unseen, int size);

// If keys change at `frame`, stops for them as the header says, checking
// them with `seen` if given.
void hold_for_keys(long frame, KeysSeen seen);

} // namespace frame_hold
