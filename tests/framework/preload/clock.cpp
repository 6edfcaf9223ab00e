// The fixed clock: see clock.h. The calls a program reads the time with are
// taken over here, before libc's: clock_gettime (which is also what libc's
// own vDSO path is reached by, and what std::chrono reads), gettimeofday,
// time, timespec_get and syscall(SYS_clock_gettime and the like). A program
// that finds the vDSO itself and calls into it is not reached.
//
// A Windows program under Wine reads the time of day through Wine's
// clock_gettime(CLOCK_REALTIME), and QueryPerformanceCounter (so timeGetTime
// and MinGW's std::chrono::steady_clock too) through the system call
// NtQueryPerformanceCounter, which reads CLOCK_MONOTONIC_RAW. Wine itself
// calls that function too, to turn the timeout of every wait into a deadline
// for the wineserver, which keeps real time: there the clock stays real, and
// only a call that came from Windows code (the first frame above it outside
// every Linux library) reads the fixed one. GetTickCount and GetTickCount64
// read a page that the wineserver shares with the process at 0x7ffe0000 and
// keeps up to date. That page is swapped here for a private copy, whose times
// are the fixed ones, and whose flag that would let the performance counter
// read the processor's own time stamp is cleared.
//
// The clocks that tell the time of day start at 2025-01-01 00:00:00 UTC, the
// elapsed-time ones at 10 s; both lie in the past, so that a deadline that a
// library works out from them and hands to the kernel, which keeps real time,
// runs out at once rather than late. CPU-time clocks stay real.
//
// Allegro's timer thread (its Unix timer driver) sleeps in select() for the
// time to its next event, then reads CLOCK_MONOTONIC and counts what passed
// into every install_int counter. Under the fixed clock it is woken at each
// frame instead, and the frame waits for it to have counted, so a counter
// has counted exactly the fixed() time by the next frame (as Allegro rounds
// it: to whole microseconds, then its own timer units). Its other thread,
// which reads the keyboard and the window's events every 10 ms by
// gettimeofday, keeps real time: the program does not see that clock, and
// under a still clock it would read nothing until the next frame.

#include "framework/preload/clock.h"

#include "framework/variable.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace
{

constexpr long ns_per_s = 1000000000L;
constexpr long first_day_s = 1735689600; // 2025-01-01 00:00:00 UTC
constexpr long first_elapsed_s = 10;
constexpr long tai_ahead_s = 37;
// How long a frame waits for the timer thread before taking it to be gone
// (only the one frame after it went waits so long): on a busy machine the
// thread can wait hundreds of milliseconds for a core, which is no reason to
// go on without its count.
constexpr long timer_wait_ns = 5000000000L;

template <typename F> F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using ClockGettime = int (*)(clockid_t, timespec *);
ClockGettime real_clock_gettime()
{
    static ClockGettime f = real<ClockGettime>("clock_gettime");
    return f;
}

// Whether this process is the one named by PREFIX_FIXED_CLOCK_PROCESS, if
// set: Wine preloads the swap counter into every process of its own.
bool chosen_process()
{
    const char *name = std::getenv(HARNESS_VARIABLE("FIXED_CLOCK_PROCESS"));
    if (!name)
        return true;
    std::FILE *f = std::fopen("/proc/self/cmdline", "r");
    if (!f)
        return false;
    char line[4096] = {};
    const size_t length = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    for (size_t i = 0; i < length; ++i)
        if (line[i] == '\0')
            line[i] = ' ';
    return std::strstr(line, name) != nullptr;
}

enum class Fixed { none, wine, all };

// Read at the first call, which may come before this library's own
// initialisers have run.
Fixed fixed_kind()
{
    static const Fixed kind = [] {
        const char *setting = std::getenv(HARNESS_VARIABLE("FIXED_CLOCK"));
        if (!setting || !chosen_process())
            return Fixed::none;
        if (std::strcmp(setting, "1") == 0)
            return Fixed::all;
        return std::strcmp(setting, "wine") == 0 ? Fixed::wine : Fixed::none;
    }();
    return kind;
}

bool fixed()
{
    return fixed_kind() != Fixed::none;
}

std::atomic<long> presented{0};

// Seconds from which `clock` counts under the fixed clock, or -1 for a clock
// that stays real.
long first_second(clockid_t clock)
{
    switch (clock) {
    case CLOCK_REALTIME:
    case CLOCK_REALTIME_COARSE:
    case CLOCK_REALTIME_ALARM:
        return first_day_s;
    case CLOCK_TAI:
        return first_day_s + tai_ahead_s;
    case CLOCK_MONOTONIC_RAW:
        return fixed_kind() == Fixed::wine ? -1 : first_elapsed_s;
    case CLOCK_MONOTONIC:
    case CLOCK_MONOTONIC_COARSE:
    case CLOCK_BOOTTIME:
    case CLOCK_BOOTTIME_ALARM:
        return fixed_kind() == Fixed::all ? first_elapsed_s : -1;
    default:
        return -1;
    }
}

timespec fixed_time(long first_s)
{
    const long frames = presented.load();
    const long ns =
        frames % fixed_clock::frames_per_second * ns_per_s / fixed_clock::frames_per_second;
    return {static_cast<time_t>(first_s + frames / fixed_clock::frames_per_second), ns};
}

// Whether Wine's NtQueryPerformanceCounter, which called clock_gettime at
// `caller`, was called by Windows code: the first frame above it that is not
// in Wine's unnamed code (its system call dispatcher, its own helpers) is
// outside every Linux library, rather than a named function of Wine's.
bool windows_performance_counter(const void *caller)
{
    Dl_info info{};
    if (!dladdr(caller, &info) || !info.dli_sname ||
        std::strcmp(info.dli_sname, "NtQueryPerformanceCounter") != 0)
        return false;
    struct Walk {
        int frame = 0;
        bool windows = false;
    } walk;
    // Frames: this function, clock_gettime, NtQueryPerformanceCounter, then
    // its callers.
    constexpr int first_caller = 3, last_frame = 12;
    _Unwind_Backtrace(
        [](_Unwind_Context *context, void *data) {
            auto &walk = *static_cast<Walk *>(data);
            if (walk.frame++ < first_caller)
                return _URC_NO_REASON;
            Dl_info frame{};
            walk.windows = !dladdr(reinterpret_cast<void *>(_Unwind_GetIP(context)), &frame);
            return walk.windows || frame.dli_sname || walk.frame > last_frame ? _URC_END_OF_STACK
                                                                              : _URC_NO_REASON;
        },
        &walk);
    return walk.windows;
}

// Wine's page of the times the wineserver keeps (Windows' KUSER_SHARED_DATA),
// at the offsets of its fields that a program's clocks read.
namespace wine_page
{

constexpr std::uintptr_t address = 0x7ffe0000;
constexpr size_t size = 4096;
constexpr size_t interrupt_time = 0x08, system_time = 0x14, tick_count_low = 0x00,
                 tick_count = 0x320, qpc_bypass = 0x3c6;
constexpr long long filetime_per_s = 10000000LL, filetime_epoch_s = 11644473600LL;

std::atomic<bool> private_copy{false};
pthread_mutex_t swapping = PTHREAD_MUTEX_INITIALIZER;

// A KSYSTEM_TIME, written as the wineserver writes it, so that a reader that
// checks its two high parts never takes half of one time and half of another.
void store(size_t offset, long long value)
{
    auto *time = reinterpret_cast<volatile std::uint32_t *>(address + offset);
    time[2] = static_cast<std::uint32_t>(value >> 32);
    time[0] = static_cast<std::uint32_t>(value);
    time[1] = static_cast<std::uint32_t>(value >> 32);
}

void write_times()
{
    const timespec elapsed = fixed_time(first_elapsed_s), day = fixed_time(first_day_s);
    const long long elapsed_100ns = elapsed.tv_sec * filetime_per_s + elapsed.tv_nsec / 100;
    const long long ms = elapsed.tv_sec * 1000LL + elapsed.tv_nsec / 1000000;
    store(interrupt_time, elapsed_100ns);
    // Rounded as Wine rounds the system time it reads from Linux.
    store(system_time, (day.tv_sec + filetime_epoch_s) * filetime_per_s + (day.tv_nsec + 50) / 100);
    store(tick_count, ms);
    *reinterpret_cast<volatile std::uint32_t *>(address + tick_count_low) =
        static_cast<std::uint32_t>(ms);
}

// Whether the page is there as Wine maps it: shared with the wineserver.
bool shared_page_mapped()
{
    std::FILE *maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return false;
    char line[512];
    bool mapped = false;
    while (!mapped && std::fgets(line, sizeof line, maps)) {
        unsigned long start = 0;
        char permissions[5] = {};
        mapped = std::sscanf(line, "%lx-%*x %4s", &start, permissions) == 2 && start == address &&
                 permissions[3] == 's';
    }
    std::fclose(maps);
    return mapped;
}

// Puts the private copy in the page's place in one step (mremap replaces
// the mapping there whole), so that no thread reads it half made.
void take_over()
{
    if (private_copy.load())
        return;
    pthread_mutex_lock(&swapping);
    if (!private_copy.load() && shared_page_mapped()) {
        void *copy =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (copy != MAP_FAILED) {
            std::memcpy(copy, reinterpret_cast<const void *>(address), size);
            if (mremap(copy, size, size, MREMAP_MAYMOVE | MREMAP_FIXED,
                       reinterpret_cast<void *>(address)) != MAP_FAILED) {
                *reinterpret_cast<volatile std::uint8_t *>(address + qpc_bypass) = 0;
                write_times();
                private_copy.store(true);
            } else {
                munmap(copy, size);
            }
        }
    }
    pthread_mutex_unlock(&swapping);
}

} // namespace wine_page

timespec real_deadline(long after_ns)
{
    timespec t;
    real_clock_gettime()(CLOCK_MONOTONIC, &t);
    t.tv_nsec += after_ns % ns_per_s;
    t.tv_sec += after_ns / ns_per_s + t.tv_nsec / ns_per_s;
    t.tv_nsec %= ns_per_s;
    return t;
}

// A condition whose timed waits are on the real monotonic clock.
void init_real_time_cond(pthread_cond_t &cond)
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&cond, &attr);
    pthread_condattr_destroy(&attr);
}

// The frames and Allegro's timer thread meet here. Timed waits are on the
// real monotonic clock: every other clock of this process stands still.
struct Handshake {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed;
    bool timer_sleeps = false; // the timer thread has been seen asleep
    long counted = -1;         // frames it has counted and gone back to sleep after
    Handshake() { init_real_time_cond(changed); }
} handshake;

thread_local bool allegro_timer_thread = false;
thread_local long frames_at_wake = -1;
thread_local bool allegro_input_thread = false;

// A call from Allegro's code.
bool from_allegro(const void *caller)
{
    Dl_info info{};
    return dladdr(caller, &info) && info.dli_fname &&
           std::strstr(info.dli_fname, "/liballeg.so") != nullptr;
}

// A call from a thread of Allegro's own, not the program's.
bool from_allegro_thread(const void *caller)
{
    return gettid() != getpid() && from_allegro(caller);
}

// Allegro starts a thread of its own as it installs a driver (the timer,
// the input), and the thread's first act is to read the clock: the timer
// counts from that reading. Under the fixed clock, a frame that came between
// the start and the reading (on a busy machine a new thread can wait long for
// a core) would be time the counters never count; so the thread that starts
// one waits, in real time and within bounds, for its first reading.
struct FirstReading {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t taken_cond;
    bool taken = false;
    int owners = 2; // the starting thread and the started one
    void *(*routine)(void *) = nullptr;
    void *arg = nullptr;
    FirstReading() { init_real_time_cond(taken_cond); }
    // The last of its two owners to let go deletes it.
    void let_go()
    {
        pthread_mutex_lock(&mutex);
        const bool last = --owners == 0;
        pthread_mutex_unlock(&mutex);
        if (last)
            delete this;
    }
};

thread_local FirstReading *first_reading = nullptr;

void note_first_reading()
{
    FirstReading *reading = first_reading;
    if (!reading)
        return;
    first_reading = nullptr;
    pthread_mutex_lock(&reading->mutex);
    reading->taken = true;
    pthread_cond_broadcast(&reading->taken_cond);
    pthread_mutex_unlock(&reading->mutex);
    reading->let_go();
}

void *started_by_allegro(void *p)
{
    auto *reading = static_cast<FirstReading *>(p);
    first_reading = reading;
    return reading->routine(reading->arg);
}

// Allegro's timer thread is the one of its threads that reads
// CLOCK_MONOTONIC; a thread's first reading of it tells.
void note_timer_thread(clockid_t clock, const void *caller)
{
    thread_local bool checked = false;
    if (checked || clock != CLOCK_MONOTONIC)
        return;
    allegro_timer_thread = from_allegro_thread(caller);
    checked = true;
}

// The timer thread's sleep: until the next frame, or for `timeout` of real
// time, whichever comes first.
void timer_sleep(const timeval &timeout)
{
    pthread_mutex_lock(&handshake.mutex);
    if (frames_at_wake > handshake.counted) {
        handshake.counted = frames_at_wake;
        pthread_cond_broadcast(&handshake.changed);
    }
    handshake.timer_sleeps = true;
    const timespec deadline = real_deadline(timeout.tv_sec * ns_per_s + timeout.tv_usec * 1000L);
    while (presented.load() == frames_at_wake &&
           pthread_cond_timedwait(&handshake.changed, &handshake.mutex, &deadline) != ETIMEDOUT) {
    }
    frames_at_wake = presented.load();
    pthread_mutex_unlock(&handshake.mutex);
}

} // namespace

namespace fixed_clock
{

bool on()
{
    return fixed();
}

void frame_presented()
{
    if (!fixed())
        return;
    pthread_mutex_lock(&handshake.mutex);
    const long frames = ++presented;
    if (fixed_kind() == Fixed::wine) {
        wine_page::take_over();
        if (wine_page::private_copy.load())
            wine_page::write_times();
    }
    pthread_cond_broadcast(&handshake.changed);
    const timespec deadline = real_deadline(timer_wait_ns);
    while (handshake.timer_sleeps && handshake.counted < frames)
        if (pthread_cond_timedwait(&handshake.changed, &handshake.mutex, &deadline) == ETIMEDOUT)
            handshake.timer_sleeps = false; // until it is seen asleep again
    pthread_mutex_unlock(&handshake.mutex);
}

long real_monotonic_ns()
{
    timespec t;
    real_clock_gettime()(CLOCK_MONOTONIC, &t);
    return t.tv_sec * ns_per_s + t.tv_nsec;
}

} // namespace fixed_clock

extern "C" {

int clock_gettime(clockid_t clock, timespec *t) noexcept
{
    long first_s = fixed() ? first_second(clock) : -1;
    if (clock == CLOCK_MONOTONIC_RAW && fixed_kind() == Fixed::wine &&
        windows_performance_counter(__builtin_return_address(0)))
        first_s = first_elapsed_s;
    if (first_s < 0)
        return real_clock_gettime()(clock, t);
    note_first_reading();
    note_timer_thread(clock, __builtin_return_address(0));
    if (fixed_kind() == Fixed::wine)
        wine_page::take_over();
    *t = fixed_time(first_s);
    return 0;
}

int gettimeofday(timeval *tv, void *zone) noexcept
{
    static auto real_gettimeofday = real<int (*)(timeval *, void *)>("gettimeofday");
    // Allegro's input thread reads the keyboard every 10 ms of this clock:
    // in real time, as a person's keys come.
    thread_local bool checked = false;
    if (fixed() && !checked) {
        allegro_input_thread = from_allegro_thread(__builtin_return_address(0));
        checked = true;
    }
    if (fixed())
        note_first_reading();
    if (!fixed() || allegro_input_thread)
        return real_gettimeofday(tv, zone);
    const timespec now = fixed_time(first_day_s);
    *tv = {now.tv_sec, now.tv_nsec / 1000};
    return 0;
}

time_t time(time_t *out) noexcept
{
    static auto real_time = real<time_t (*)(time_t *)>("time");
    if (!fixed())
        return real_time(out);
    const time_t now = fixed_time(first_day_s).tv_sec;
    if (out)
        *out = now;
    return now;
}

int timespec_get(timespec *t, int base) noexcept
{
    static auto real_timespec_get = real<int (*)(timespec *, int)>("timespec_get");
    if (!fixed() || base != TIME_UTC)
        return real_timespec_get(t, base);
    *t = fixed_time(first_day_s);
    return base;
}

// The system calls that read a clock; every other goes through as it came,
// with the six arguments a system call can have.
long syscall(long number, ...) noexcept
{
    static auto real_syscall = real<long (*)(long, ...)>("syscall");
    va_list list;
    va_start(list, number);
    long a[6];
    for (long &arg : a)
        arg = va_arg(list, long);
    va_end(list);
    if (fixed()) {
        if (number == SYS_clock_gettime)
            return clock_gettime(static_cast<clockid_t>(a[0]), reinterpret_cast<timespec *>(a[1]));
        if (number == SYS_gettimeofday)
            return gettimeofday(reinterpret_cast<timeval *>(a[0]), reinterpret_cast<void *>(a[1]));
        if (number == SYS_time)
            return time(reinterpret_cast<time_t *>(a[0]));
    }
    return real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *),
                   void *arg)
{
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static auto real_create = real<Create>("pthread_create");
    if (!fixed() || !from_allegro(__builtin_return_address(0)))
        return real_create(thread, attr, routine, arg);
    auto *reading = new FirstReading;
    reading->routine = routine;
    reading->arg = arg;
    const int error = real_create(thread, attr, started_by_allegro, reading);
    if (error != 0) {
        delete reading;
        return error;
    }
    pthread_mutex_lock(&reading->mutex);
    const timespec deadline = real_deadline(timer_wait_ns);
    while (!reading->taken &&
           pthread_cond_timedwait(&reading->taken_cond, &reading->mutex, &deadline) != ETIMEDOUT) {
    }
    pthread_mutex_unlock(&reading->mutex);
    reading->let_go();
    return 0;
}

int select(int count, fd_set *read, fd_set *write, fd_set *error, timeval *timeout)
{
    static auto real_select = real<int (*)(int, fd_set *, fd_set *, fd_set *, timeval *)>("select");
    if (!fixed() || !allegro_timer_thread || count != 0 || read || write || error || !timeout)
        return real_select(count, read, write, error, timeout);
    timer_sleep(*timeout);
    return 0;
}

} // extern "C"
