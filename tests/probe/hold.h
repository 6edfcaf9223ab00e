// Holding the program inside the presentation of chosen frames, so that a
// test can grab exactly that frame from the screen: with
// SCENE_PROBE_HOLD=DIR and SCENE_PROBE_HOLD_AT="1 30 120", once each of those
// frames is on the screen its number goes as a line into the FIFO DIR/held,
// and the program waits for a line from the FIFO DIR/release (or for the
// other end to go) before it goes on.
//
// Part of the probe and of the swap counter, which call these at each swap.
#pragma once

namespace frame_hold
{

// Whether frame `frame` (counted from 1) is one to hold at.
bool chosen(long frame);

// If `frame` is chosen, says so and waits to be let go.
void hold(long frame);

} // namespace frame_hold
