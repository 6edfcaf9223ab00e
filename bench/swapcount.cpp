// Preloaded into every program the benchmark runs: counts the frames it
// presents and times the first and the last, the same way for all of them.
//
//   BENCH_SWAP_LOG=FILE   "first NS" at the first swap, then at exit
//                         "swaps N first NS last NS" (CLOCK_MONOTONIC)
//
// A program that never sees Esc (under XWayland a window that does not grab
// the keyboard may not have it) is ended with SIGTERM; the last line is then
// written from the signal handler, before the program's own handler, if any,
// takes over SIGTERM.
//
// Wrapping the plain glXSwapBuffers symbol is not enough: SDL2 and GLFW open
// libGL themselves and look the swap up with dlsym or glXGetProcAddressARB,
// which would hand them the real one. Those lookups get the wrapper too.

#include <GL/glx.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace
{

using Swap = void (*)(Display *, GLXDrawable);
using GetProcAddress = __GLXextFuncPtr (*)(const GLubyte *);
using Dlsym = void *(*)(void *, const char *);

std::atomic<Swap> real_swap{nullptr};
std::atomic<GetProcAddress> real_get_proc_address{nullptr};
std::atomic<long> swaps{0};
long first_ns = 0, last_ns = 0;

long now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000L + t.tv_nsec;
}

// dlsym itself is wrapped below, so the real one comes by version.
Dlsym real_dlsym()
{
    static Dlsym real = [] {
        for (const char *version : {"GLIBC_2.34", "GLIBC_2.2.5"})
            if (void *f = dlvsym(RTLD_NEXT, "dlsym", version))
                return reinterpret_cast<Dlsym>(f);
        std::abort();
    }();
    return real;
}

void counted_swap(Display *dpy, GLXDrawable drawable);

// Keeps the real swap that a lookup found, and answers with ours.
void *swap_lookup(void *found)
{
    if (!found)
        return nullptr;
    Swap expected = nullptr;
    real_swap.compare_exchange_strong(expected, reinterpret_cast<Swap>(found));
    return reinterpret_cast<void *>(&counted_swap);
}

void counted_swap(Display *dpy, GLXDrawable drawable)
{
    Swap swap = real_swap.load();
    if (!swap) { // called by its plain symbol: the real one is next in line
        swap_lookup(real_dlsym()(RTLD_NEXT, "glXSwapBuffers"));
        swap = real_swap.load();
    }
    swap(dpy, drawable);
    long t = now_ns();
    if (swaps++ == 0) {
        first_ns = t;
        if (const char *path = std::getenv("BENCH_SWAP_LOG"))
            if (std::FILE *f = std::fopen(path, "w")) {
                std::fprintf(f, "first %ld\n", t);
                std::fclose(f);
            }
    }
    last_ns = t;
}

const char *log_path = std::getenv("BENCH_SWAP_LOG");

// Appends the last line with async-signal-safe calls only.
void write_totals()
{
    if (!log_path)
        return;
    char line[128];
    size_t at = 0;
    auto text = [&](const char *s) {
        while (*s && at < sizeof line)
            line[at++] = *s++;
    };
    auto number = [&](long n) {
        char digits[24];
        int d = 0;
        do
            digits[d++] = static_cast<char>('0' + n % 10);
        while ((n /= 10) > 0);
        while (d > 0 && at < sizeof line)
            line[at++] = digits[--d];
    };
    text("swaps ");
    number(swaps.load());
    text(" first ");
    number(first_ns);
    text(" last ");
    number(last_ns);
    text("\n");
    int fd = open(log_path, O_WRONLY | O_APPEND);
    if (fd >= 0) {
        ssize_t ignored = write(fd, line, at);
        (void)ignored;
        close(fd);
    }
}

void on_term(int sig)
{
    write_totals();
    _exit(128 + sig);
}

struct AtLoadAndExit {
    AtLoadAndExit() { std::signal(SIGTERM, on_term); }
    ~AtLoadAndExit() { write_totals(); }
} at_load_and_exit;

} // namespace

extern "C" {

void glXSwapBuffers(Display *dpy, GLXDrawable drawable)
{
    counted_swap(dpy, drawable);
}

void *dlsym(void *handle, const char *name)
{
    void *found = real_dlsym()(handle, name);
    if (std::strcmp(name, "glXSwapBuffers") == 0)
        return swap_lookup(found);
    if (found && (std::strcmp(name, "glXGetProcAddressARB") == 0 ||
                  std::strcmp(name, "glXGetProcAddress") == 0)) {
        GetProcAddress expected = nullptr;
        real_get_proc_address.compare_exchange_strong(expected,
                                                      reinterpret_cast<GetProcAddress>(found));
        return reinterpret_cast<void *>(&glXGetProcAddressARB);
    }
    return found;
}

__GLXextFuncPtr glXGetProcAddressARB(const GLubyte *name)
{
    GetProcAddress real = real_get_proc_address.load();
    if (!real)
        real = reinterpret_cast<GetProcAddress>(real_dlsym()(RTLD_NEXT, "glXGetProcAddressARB"));
    __GLXextFuncPtr found = real(name);
    if (std::strcmp(reinterpret_cast<const char *>(name), "glXSwapBuffers") == 0)
        return reinterpret_cast<__GLXextFuncPtr>(swap_lookup(reinterpret_cast<void *>(found)));
    return found;
}

__GLXextFuncPtr glXGetProcAddress(const GLubyte *name)
{
    return glXGetProcAddressARB(name);
}

} // extern "C"
