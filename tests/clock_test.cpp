// The fixed clock that test runs give scene (tests/framework/preload/clock.h), read every
// way a program can by a frame loop of its own, with the probe preloaded as
// into scene.

#include "clock_readings.h"
#include "scene_test.h"

#include <chrono>

using namespace headless;

namespace
{

constexpr long frames = 150;
// Long arithmetic here needs 64 bits: the instant in `day_ns` comes to about 1.7e18 ns, within the
// 9.2e18 that a 64-bit long holds.
constexpr long ns_per_s = 1000000000L;

// What the reader printed, a reading a frame; fails the test if it did not
// end well.
std::vector<ClockReading> read_clocks(Server &server, bool fixed)
{
    // ASSERT macros need a function that returns void, so trouble here is recorded as a failure
    // and an empty vector returned; the tests take that as their cue to stop.
    std::vector<std::string> env = server.client_env();
    // Preloaded whether or not the clock is to be fixed, so that the two tests differ in
    // SCENE_FIXED_CLOCK alone.
    env.push_back(std::string("LD_PRELOAD=") + probe_library());
    if (fixed)
        env.push_back("SCENE_FIXED_CLOCK=1");
    const std::string out = server.dir().file("clocks.out"), err = server.dir().file("clocks.err");
    Process reader({{SCENE_CLOCK_READER, std::to_string(frames)}, environment(env), out, err});
    auto status = reader.wait_for(Ms(30000));
    // An empty status means that the time limit passed, so it has to be tested before it is
    // dereferenced.
    if (!status || *status != 0) {
        ADD_FAILURE() << "expected the clock reader to present " << frames
                      << " frames and end with status 0; it "
                      << (status ? describe_status(*status) : "was still running after 30 s")
                      << "; its stderr: " << read_file(err);
        return {};
    }
    std::vector<ClockReading> readings = parse_clock_readings(read_file(out));
    EXPECT_EQ(readings.size(), static_cast<size_t>(frames)) << "expected a line a frame";
    return readings;
}

} // namespace

class FixedClock : public SceneTest
{
};

TEST_F(FixedClock, StandsAtItsInstantAndMovesOneSixtiethOfASecondAFrame)
{
    const std::vector<ClockReading> readings = read_clocks(server, true);
    if (readings.empty())
        return;
    constexpr long day_ns = 1735689600L * ns_per_s, elapsed_ns = 10 * ns_per_s;
    constexpr long tai_ns = 37 * ns_per_s;
    constexpr long tick_ms = 10;
    // In the order of the reader's columns and of `expected` below: entry c names column c + 1,
    // since column 0 is the frame number.
    const char *names[] = {"CLOCK_REALTIME",
                           "CLOCK_REALTIME_COARSE",
                           "CLOCK_TAI",
                           "CLOCK_MONOTONIC",
                           "CLOCK_MONOTONIC_RAW",
                           "CLOCK_MONOTONIC_COARSE",
                           "CLOCK_BOOTTIME",
                           "syscall(SYS_clock_gettime, CLOCK_MONOTONIC)",
                           "std::chrono::steady_clock",
                           "std::chrono::system_clock",
                           "gettimeofday (us)",
                           "time (s)",
                           "timespec_get"};
    long worst_tick = 0;
    for (const ClockReading &reading : readings) {
        // Stops the test before a short line is indexed past its end; the last column read is 14.
        ASSERT_EQ(reading.clocks.size(), 15u) << "expected a frame number, 13 clocks and a count";
        const long frame = reading.clocks[0];
        const long passed = passed_before(frame).total_ns();
        // Wall clocks count from `day_ns`, CLOCK_TAI 37 s ahead of them, and the monotonic ones
        // from 10 s. Division drops the remainder, as the coarser units do: at frame 2, 16666666
        // ns have passed, which gettimeofday shows as 16666 us and time as no new second.
        const long expected[] = {
            day_ns + passed,     day_ns + passed,          day_ns + tai_ns + passed,
            elapsed_ns + passed, elapsed_ns + passed,      elapsed_ns + passed,
            elapsed_ns + passed, elapsed_ns + passed,      elapsed_ns + passed,
            day_ns + passed,     (day_ns + passed) / 1000, (day_ns + passed) / ns_per_s,
            day_ns + passed};
        for (size_t c = 0; c < std::size(expected); ++c)
            EXPECT_EQ(reading.clocks[c + 1], expected[c])
                << names[c] << " as frame " << frame << " is drawn, after " << frame - 1
                << " presented frames";
        // Allegro counts to the microsecond and in its own timer units, so a
        // count may be one off what the fixed time gives exactly.
        const long ticks = reading.clocks[14];
        // Rounded down to whole ticks: at frame 150, 149 frames or 2483333333 ns have passed,
        // which gives 248.
        const long exact = passed / (tick_ms * 1000000L);
        EXPECT_LE(std::abs(ticks - exact), 1)
            << "the install_int counter of " << tick_ms << " ms as frame " << frame
            << " is drawn: expected " << exact << " (within one), counted " << ticks;
        worst_tick = std::max(worst_tick, std::abs(ticks - exact));
    }
    // Both values stay 0 when no "still" line came before the last reading, and the comparison
    // below would then pass on 0 == 0.
    ASSERT_NE(readings.back().still_before, 0) << "expected the reader's two readings of a sleep";
    EXPECT_EQ(readings.back().still_after, readings.back().still_before)
        << "CLOCK_MONOTONIC moved while the program slept within a frame";
    RecordProperty("ticks_off_at_most", std::to_string(worst_tick));
}

TEST_F(FixedClock, IsOnlyOnWhenAsked)
{
    // Taken before the reader starts, so the difference below includes its start-up; the minute
    // allowed leaves room for that.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::vector<ClockReading> readings = read_clocks(server, false);
    if (readings.empty())
        return;
    const long realtime = readings[0].clocks[1];
    const long test_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    EXPECT_LT(std::abs(realtime - test_ns), 60 * ns_per_s)
        << "expected CLOCK_REALTIME within a minute of the test's own clock without "
           "SCENE_FIXED_CLOCK";
    // Only a lower bound, since a sleep may last longer than asked but not end early by itself.
    EXPECT_GE(readings.back().still_after - readings.back().still_before, 50000000L)
        << "expected CLOCK_MONOTONIC to move by the 50 ms slept without SCENE_FIXED_CLOCK";
}
