#include "probe/hold.h"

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
    std::set<long> frames;
    std::string dir;
};

const Hold &setting()
{
    static const Hold hold = [] {
        Hold h;
        const char *dir = std::getenv("SCENE_PROBE_HOLD");
        const char *at = std::getenv("SCENE_PROBE_HOLD_AT");
        if (!dir || !at)
            return h;
        h.dir = dir;
        std::istringstream numbers(at);
        for (long frame; numbers >> frame;)
            h.frames.insert(frame);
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
        std::perror(("scene probe: cannot open " + path).c_str());
    return fd;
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
    if (!chosen(frame))
        return;
    static const int held = fifo("held", O_WRONLY), release = fifo("release", O_RDONLY);
    if (held < 0 || release < 0)
        return;
    const std::string line = std::to_string(frame) + "\n";
    if (write(held, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return;
    // A line lets it go; so does the end of the test, which closes the FIFO.
    for (char c = 0; c != '\n';)
        if (read(release, &c, 1) != 1)
            return;
}

} // namespace frame_hold
