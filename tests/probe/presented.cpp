// The step after each swap that the probe and the swap counter share.

#include "probe/presented.h"

#include "fixture/frame_count.h"
#include "probe/clock.h"
#include "probe/hold.h"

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
