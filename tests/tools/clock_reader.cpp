// A program that reads the time every way a program can, in a frame loop of
// its own like scene's: for the tests of the fixed clock. Each frame, before
// it is presented, it prints one line; on Linux
//
//   FRAME REALTIME REALTIME_COARSE TAI MONOTONIC MONOTONIC_RAW
//   MONOTONIC_COARSE BOOTTIME SYSCALL_MONOTONIC STEADY SYSTEM GETTIMEOFDAY
//   TIME TIMESPEC_GET TICKS
//
// the clocks in nanoseconds (gettimeofday to the microsecond, time to the
// second), and built for Windows, as Wine runs it
//
//   FRAME PERFORMANCE_COUNTER PERFORMANCE_FREQUENCY TICK_COUNT TICK_COUNT64
//   TIME_GET_TIME SYSTEM_TIME PRECISE_SYSTEM_TIME STEADY SYSTEM TIME
//
// the counter in its own units, the tick counts and timeGetTime in
// milliseconds, the system times as FILETIMEs (100 ns since 1601), the
// std::chrono clocks in nanoseconds and time in seconds. TICKS is the count
// of an install_int counter of 10 ms, which under Wine counts by a thread
// of Allegro's own, not held to the frames. On the second frame it sleeps 50 ms
// between two readings of the elapsed-time clock (CLOCK_MONOTONIC, or the
// performance counter) and prints "still BEFORE AFTER" first. It presents
// FRAMES frames, then ends.
//
//   scene-clock-reader FRAMES

#include <alleggl.h>
#include <allegro.h>

#ifdef _WIN32
#include <winalleg.h>

#include <mmsystem.h>

// It ends as scene.exe does, by safety.h's END_OF_MAIN(): under Wine the usual
// end can be killed by the wineserver on a busy machine (nets/win32/win32_exit.cpp).
#include "safety.h"
#else
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{

volatile int ticks = 0;
void tick()
{
    ticks = ticks + 1;
}
END_OF_FUNCTION(tick)

template <typename Clock> long long since_epoch_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

#ifdef _WIN32
long long elapsed()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

unsigned long long filetime(void (*WINAPI read)(FILETIME *))
{
    FILETIME t;
    read(&t);
    return static_cast<unsigned long long>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

void print_clocks(long frame)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::printf("%ld %lld %lld %lu %llu %lu %llu %llu %lld %lld %lld\n", frame, elapsed(),
                frequency.QuadPart, GetTickCount(), GetTickCount64(), timeGetTime(),
                filetime(GetSystemTimeAsFileTime), filetime(GetSystemTimePreciseAsFileTime),
                since_epoch_ns<std::chrono::steady_clock>(),
                since_epoch_ns<std::chrono::system_clock>(), static_cast<long long>(time(nullptr)));
}

void sleep_50_ms()
{
    Sleep(50);
}
#else
long ns(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec * 1000000000L + t.tv_nsec;
}

long long elapsed()
{
    return ns(CLOCK_MONOTONIC);
}

void sleep_50_ms()
{
    const timespec pause{0, 50000000};
    nanosleep(&pause, nullptr);
}

void print_clocks(long frame)
{
    timespec by_syscall;
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &by_syscall);
    timeval day;
    gettimeofday(&day, nullptr);
    timespec utc;
    timespec_get(&utc, TIME_UTC);
    std::printf("%ld %ld %ld %ld %ld %ld %ld %ld %ld %lld %lld %ld %ld %ld %d\n", frame,
                ns(CLOCK_REALTIME), ns(CLOCK_REALTIME_COARSE), ns(CLOCK_TAI), ns(CLOCK_MONOTONIC),
                ns(CLOCK_MONOTONIC_RAW), ns(CLOCK_MONOTONIC_COARSE), ns(CLOCK_BOOTTIME),
                by_syscall.tv_sec * 1000000000L + by_syscall.tv_nsec,
                since_epoch_ns<std::chrono::steady_clock>(),
                since_epoch_ns<std::chrono::system_clock>(), day.tv_sec * 1000000L + day.tv_usec,
                static_cast<long>(time(nullptr)), utc.tv_sec * 1000000000L + utc.tv_nsec, ticks);
}
#endif

} // namespace

int main(int argc, char **argv)
{
    constexpr int tick_ms = 10;
    constexpr long still_frame = 2;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FRAMES\n", argv[0]);
        return 2;
    }
    const long frames = std::atol(argv[1]);
    if (allegro_init() != 0 || install_allegro_gl() != 0)
        return 1;
    allegro_gl_clear_settings();
    allegro_gl_set(AGL_COLOR_DEPTH, 32);
    allegro_gl_set(AGL_DOUBLEBUFFER, 1);
    allegro_gl_set(AGL_FULLSCREEN, TRUE);
    allegro_gl_set(AGL_REQUIRE, AGL_COLOR_DEPTH | AGL_DOUBLEBUFFER | AGL_FULLSCREEN);
    set_color_depth(32);
    if (set_gfx_mode(GFX_OPENGL, 640, 480, 0, 0) != 0) {
        std::fprintf(stderr, "scene-clock-reader: %s\n", allegro_error);
        return 1;
    }
    if (install_timer() != 0 || install_int(tick, tick_ms) != 0)
        return 1;
    for (long frame = 1; frame <= frames; ++frame) {
        if (frame == still_frame) {
            const long long before = elapsed();
            sleep_50_ms();
            std::printf("still %lld %lld\n", before, elapsed());
        }
        print_clocks(frame);
        glClear(GL_COLOR_BUFFER_BIT);
        allegro_gl_flip();
    }
    std::fflush(stdout);
    return 0;
}
END_OF_MAIN()
