// The frame-count file, as a preloaded counter writes it and the tests and
// the benchmark read it: what one writes, the other reads, frame after frame.

#include "framework/frame_count.h"
#include "framework/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace headless;

TEST(FrameCount, ReadsWhatTheCounterWroteAtEachFrame)
{
    TempDir dir;
    const std::string path = dir.file("frames");
    setenv(frame_count::variable, path.c_str(), 1);
    frame_count::Writer writer;
    // Times of real runs: ten digits of nanoseconds and more.
    const long times[] = {999999999L, 1000000000L, 123456789012345L};
    for (long t : times)
        writer.count_frame(t);
    unsetenv(frame_count::variable);
    const frame_count::Count count = frame_count::parse(read_file(path).c_str());
    EXPECT_EQ(count.swaps, 3) << "frames, in \"" << read_file(path) << "\"";
    EXPECT_EQ(count.first_ns, times[0]) << "the first frame's time";
    EXPECT_EQ(count.last_ns, times[2]) << "the latest frame's time";

    // Before the first frame there is no file, or nothing yet in it.
    for (const char *text : {"", "swaps"}) {
        const frame_count::Count none = frame_count::parse(text);
        EXPECT_EQ(none.swaps + none.first_ns + none.last_ns, 0) << "for \"" << text << "\"";
    }
}
