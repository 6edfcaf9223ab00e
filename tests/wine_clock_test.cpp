// The fixed clock under Wine, read every way a Windows program can by the
// Windows build of the clock reader (tools/clock_reader.cpp), with the swap
// counter preloaded into Wine as for scene.exe: each clock stands still within
// a frame and moves on by 1/60 s a frame, so a scene that turns by any of them
// shows the same picture at frame N on every run, as on Linux.

#include "clock_readings.h"
#include "scene_test.h"

using namespace headless;

class WineFixedClock : public SceneTest
{
  protected:
    Wine wine{server.dir()};
};

TEST_F(WineFixedClock, StandsAtItsInstantAndMovesOneSixtiethOfASecondAFrame)
{
    constexpr long frames = 150;
    Scene::Options options;
    options.wine = &wine;
    options.windows_binary = SCENE_WINDOWS_CLOCK_READER;
    options.args = {std::to_string(frames)};
    Scene reader(server, options);
    const auto status = reader.wait_while_presenting();
    ASSERT_TRUE(status) << "expected the clock reader to present " << frames << " frames and end; "
                        << reader.pace().describe();
    ASSERT_TRUE(exited_with(*status, 0))
        << "the clock reader " << describe_status(*status) << "; its stderr: " << reader.all_err();
    const std::vector<ClockReading> readings = parse_clock_readings(reader.all_out());
    ASSERT_EQ(readings.size(), static_cast<size_t>(frames)) << "expected a line a frame";

    constexpr long long day_s = 1735689600LL, elapsed_s = 10;
    constexpr long long filetime_epoch_s = 11644473600LL; // 1601 to 1970
    const char *names[] = {"QueryPerformanceCounter",
                           "QueryPerformanceFrequency",
                           "GetTickCount",
                           "GetTickCount64",
                           "timeGetTime",
                           "GetSystemTimeAsFileTime",
                           "GetSystemTimePreciseAsFileTime",
                           "std::chrono::steady_clock",
                           "std::chrono::system_clock",
                           "time"};
    for (const ClockReading &reading : readings) {
        ASSERT_EQ(reading.clocks.size(), 11u) << "expected a frame number and 10 clocks";
        const long long frame = reading.clocks[0];
        const Passed passed = passed_before(frame);
        // Wine's counter counts whole 100 ns, its system time the nearest
        // 100 ns, and its tick counts whole milliseconds.
        const long long counter = (elapsed_s + passed.s) * 10000000 + passed.ns / 100;
        const long long ms = (elapsed_s + passed.s) * 1000 + passed.ns / 1000000;
        const long long day_100ns = (day_s + passed.s) * 10000000 + (passed.ns + 50) / 100;
        const long long filetime = day_100ns + filetime_epoch_s * 10000000;
        const long long expected[] = {
            counter,         10000000,        ms, ms, ms, filetime, filetime, counter * 100,
            day_100ns * 100, day_s + passed.s};
        for (size_t c = 0; c < std::size(expected); ++c)
            EXPECT_EQ(reading.clocks[c + 1], expected[c])
                << names[c] << " as frame " << frame << " is drawn, after " << frame - 1
                << " presented frames";
    }
    ASSERT_NE(readings.back().still_before, 0) << "expected the reader's two readings of a sleep";
    EXPECT_EQ(readings.back().still_after, readings.back().still_before)
        << "QueryPerformanceCounter moved while the program slept within a frame";
}
