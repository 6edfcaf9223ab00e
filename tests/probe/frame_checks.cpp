// The checks of every presented frame, and the trace's mark.

#include "probe/frame_checks.h"

#include "probe/probe.h"
#include "probe/switches.h"

#include <GL/gl.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace
{

namespace switches = probe::switches;

std::FILE *log_file()
{
    static std::FILE *file = switches::open_file(switches::frame_log);
    return file;
}

void mark_trace()
{
    using Marker = void (*)(GLsizei, const void *);
    if (!switches::on(switches::trace_mark))
        return;
    // The tracer's own entry point, preloaded after the probe, records it.
    if (auto marker = reinterpret_cast<Marker>(dlsym(RTLD_DEFAULT, "glStringMarkerGREMEDY")))
        marker(sizeof probe_trace_mark - 1, probe_trace_mark);
}

bool report_gl_errors()
{
    static const bool on = switches::on(switches::gl_errors);
    return on;
}

// Looks `name` up in the already loaded libGL itself, so a preloaded wrapper of the same name is
// passed over. RTLD_NOLOAD loads nothing new: if the library is not there, or lacks the name, the
// normally linked `fallback` serves.
template <typename F> F untraced(const char *name, F fallback)
{
    void *gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_NOLOAD);
    void *found = gl ? dlsym(gl, name) : nullptr;
    return found ? reinterpret_cast<F>(found) : fallback;
}

// Each call takes one recorded error and clears it, so callers repeat it until GL_NO_ERROR to
// empty the state.
GLenum gl_error()
{
    static auto get_error = untraced("glGetError", &glGetError);
    return get_error();
}

struct FrameChecks {
    GLint depth_before_loop = -1;
    long gl_errors = 0;
    GLenum first_error = GL_NO_ERROR;
    long depth_changes = 0, first_depth_change = 0;
    long rss_at_1000 = 0, rss_last = 0, rss_max = 0;
    long rss_samples = 0, rss_new_peaks = 0; // after pass 1000
    long swaps = 0;
} checks;

// Resident memory in kB: the second field of statm counts pages, so 2500 pages of 4096 bytes give
// 2500 * 4 = 10000. A file that cannot be opened or parsed gives 0.
long rss_kb()
{
    long pages = 0, resident = 0;
    if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct AtExit {
    // Runs as a static destructor, so a process killed by a signal reports nothing.
    ~AtExit()
    {
        if (!log_file())
            return;
        std::fprintf(log_file(), "swaps %ld\n", checks.swaps);
        std::fprintf(log_file(), "gl-errors %ld first %#x\n", checks.gl_errors, checks.first_error);
        std::fprintf(log_file(), "stack-depth-changes %ld first-at-swap %ld\n",
                     checks.depth_changes, checks.first_depth_change);
        std::fprintf(log_file(), "rss-kb %ld %ld %ld\n", checks.rss_at_1000, checks.rss_last,
                     checks.rss_max);
        std::fprintf(log_file(), "rss-new-peaks %ld of %ld\n", checks.rss_new_peaks,
                     checks.rss_samples);
    }
} at_exit;

} // namespace

namespace probe::frame_checks
{

std::FILE *log()
{
    return log_file();
}

void loop_starts()
{
    mark_trace();
    // This is the stack as the loop finds it. Errors so far are the
    // libraries' start-up, not ours.
    if (log_file())
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &checks.depth_before_loop);
    // Comes after the depth query, so an error from that query is cleared too and not charged to
    // frame 1.
    if (log_file() || report_gl_errors())
        while (gl_error() != GL_NO_ERROR) {
        }
}

void before_swap(long swap)
{
    checks.swaps = swap;
    if (log_file() || report_gl_errors()) {
        if (GLenum error = gl_error(); error != GL_NO_ERROR) {
            // Counts frames with errors, not errors: the rest are drained below, so a frame that
            // leaves two adds one.
            if (checks.gl_errors++ == 0) {
                checks.first_error = error;
                if (report_gl_errors())
                    std::fprintf(stderr, "scene probe: GL error %#x in frame %ld\n", error, swap);
            }
            while (gl_error() != GL_NO_ERROR) {
            }
        }
    }
    if (log_file()) {
        GLint depth = -1;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        // Compares with the loop's start, not the last frame: from a base of 1, depths 1, 2, 2
        // count two changes, the first at swap 2.
        if (depth != checks.depth_before_loop && checks.depth_changes++ == 0)
            checks.first_depth_change = swap;
    }
}

void after_swap(long swap)
{
    if (swap % 1000 == 0) {
        checks.rss_last = rss_kb();
        // Must come before rss_max is updated, or no sample could exceed it. Samples of 50000,
        // 52000 and 51000 at swaps 1000, 2000 and 3000 give one new peak of two.
        if (swap > 1000) {
            ++checks.rss_samples;
            checks.rss_new_peaks += checks.rss_last > checks.rss_max;
        }
        checks.rss_max = std::max(checks.rss_max, checks.rss_last);
        if (swap == 1000)
            checks.rss_at_1000 = checks.rss_last;
    }
}

} // namespace probe::frame_checks
