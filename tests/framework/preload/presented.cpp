// The step after each swap that the probe and the swap counter share.

#include "framework/preload/presented.h"

#include "framework/frame_count.h"
#include "framework/preload/clock.h"
#include "framework/preload/hold.h"

namespace
{

frame_count::Writer frames;

} // namespace

namespace presented
{

long count()
{
    return frames.swaps();
}

void frame(long frame)
{
    frames.count_frame(fixed_clock::real_monotonic_ns());
    frame_hold::hold(frame);
    fixed_clock::frame_presented();
}

} // namespace presented
