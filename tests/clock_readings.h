// What the clock reader (tools/clock_reader.cpp) printed, a reading a frame,
// and the time that the fixed clock has moved on by as a frame is drawn: for
// the tests of the fixed clock, on Linux and under Wine.
#pragma once

#include <sstream>
#include <string>
#include <vector>

struct ClockReading {
    std::vector<long long> clocks; // as the reader prints them, its frame first
    long long still_before = 0, still_after = 0;
};

inline std::vector<ClockReading> parse_clock_readings(const std::string &text)
{
    std::vector<ClockReading> readings;
    std::istringstream lines(text);
    long long before = 0, after = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        if (line.rfind("still ", 0) == 0) {
            std::string word;
            fields >> word >> before >> after;
            continue;
        }
        ClockReading reading;
        for (long long value; fields >> value;)
            reading.clocks.push_back(value);
        reading.still_before = before;
        reading.still_after = after;
        readings.push_back(reading);
    }
    return readings;
}

// Frame N is drawn after N - 1 presented frames, each 1/60 s: the seconds and
// the nanoseconds beyond them, as the fixed clock counts them.
struct Passed {
    long long s, ns;
    long long total_ns() const { return s * 1000000000LL + ns; }
};
inline Passed passed_before(long long frame)
{
    constexpr long long fps = 60;
    return {(frame - 1) / fps, (frame - 1) % fps * 1000000000LL / fps};
}
