#include "framework/preload/hold.h"
#include "framework/preload/clock.h"
#include "framework/variable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

namespace
{

struct Hold {
    std::set<long> frames, key_frames;
    std::string dir;
};

std::set<long> frame_numbers(const char *text)
{
    std::set<long> frames;
    std::istringstream numbers(text ? text : "");
    for (long frame; numbers >> frame;)
        frames.insert(frame);
    return frames;
}

const Hold &setting()
{
    static const Hold hold = [] {
        Hold h;
        const char *dir = std::getenv(HARNESS_VARIABLE("PROBE_HOLD"));
        if (!dir)
            return h;
        h.dir = dir;
        h.frames = frame_numbers(std::getenv(HARNESS_VARIABLE("PROBE_HOLD_AT")));
        h.key_frames = frame_numbers(std::getenv(HARNESS_VARIABLE("PROBE_KEYS_AT")));
        return h;
    }();
    return hold;
}

// Opened at the first hold: the test has both FIFOs open by then, so
// neither open waits.
int fifo(const std::string &name, int flags)
{
    const std::string path = setting().dir + "/" + name;
    int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        std::perror(("frame hold: cannot open " + path).c_str());
    return fd;
}

int held_fifo()
{
    static const int fd = fifo("held", O_WRONLY);
    return fd;
}

int release_fifo()
{
    static const int fd = fifo("release", O_RDONLY);
    return fd;
}

bool say(const std::string &line)
{
    return write(held_fifo(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

// A line from the test, false at the end of the test, which closes the FIFO.
bool hear(std::string *line)
{
    line->clear();
    for (char c = 0;;) {
        if (read(release_fifo(), &c, 1) != 1)
            return false;
        if (c == '\n')
            return true;
        *line += c;
    }
}

} // namespace

namespace frame_hold
{

bool chosen(long frame)
{
    return setting().frames.count(frame) > 0;
}

void hold(long frame)
{
    if (!chosen(frame) || held_fifo() < 0 || release_fifo() < 0)
        return;
    std::string line;
    // A line lets it go; so does the end of the test.
    if (say(std::to_string(frame) + "\n"))
        hear(&line);
}

bool keys_at(long frame)
{
    return setting().key_frames.count(frame) > 0;
}

void hold_for_keys(long frame, KeysSeen seen)
{
    if (!keys_at(frame) || held_fifo() < 0 || release_fifo() < 0)
        return;
    std::string expected;
    if (!say("keys " + std::to_string(frame) + "\n") || !hear(&expected))
        return;
    if (!seen) {
        say("unchecked\n");
        return;
    }
    // Allegro's input thread takes them from the server in its own time,
    // which is real time: the program's own clocks stand still here.
    constexpr long limit_ns = 2000000000;
    const long asked = fixed_clock::real_monotonic_ns();
    char unseen[256] = "";
    bool all = false;
    for (;;) {
        all = seen(expected.c_str(), unseen, sizeof unseen);
        if (all || fixed_clock::real_monotonic_ns() - asked >= limit_ns)
            break;
        usleep(500);
    }
    const long ms = (fixed_clock::real_monotonic_ns() - asked) / 1000000;
    say((all ? "seen " + std::to_string(ms) : "unseen " + std::to_string(ms) + " " + unseen) +
        "\n");
}

} // namespace frame_hold
