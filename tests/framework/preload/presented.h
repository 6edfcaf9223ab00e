// What a frame counter (the swap counter, swapcount.cpp, or a project's probe)
// does once a frame is on the screen, right after its real swap: its count
// goes on file (framework/frame_count.h), a chosen frame is held there until
// the test lets go (hold.h), and the fixed clock moves on by a frame
// (clock.h). The server must have drawn a frame that
// a test is to grab: each syncs it before, in its own way.
#pragma once

namespace presented
{

// The frames counted so far.
long count();

// Frame `frame` (counted from 1) is on the screen.
void frame(long frame);

} // namespace presented
