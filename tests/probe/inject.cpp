// What the probe makes happen in the program.

#include "probe/inject.h"

#include "framework/preload/clock.h"
#include "probe/frame_checks.h"
#include "probe/switches.h"

#include <allegro.h>

#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

namespace switches = probe::switches;

// Swaps count from 1, so 0 means never.
long esc_at_swap = 0;

struct Fault {
    const char *kind = nullptr; // a signal's abbreviation, or "stack"
    long at_swap = 0;
    bool in_swap = false;
} fault;

// Runs off any stack: the bound is never met, and the volatile array keeps
// each call's frame real.
volatile long bottom = -1;
long recurse(long depth)
{
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth == bottom)
        return 0;
    // Adding after the call keeps it from becoming a tail call, which could run as a loop in one
    // stack frame.
    return recurse(depth + 1) + frame[0];
}

void crash_now()
{
    if (std::FILE *log = probe::frame_checks::log())
        std::fprintf(log, "fault %ld\n", fixed_clock::real_monotonic_ns());
    const std::string kind = fault.kind;
    if (kind == "SEGV") {
        volatile int *null = nullptr;
        (void)*null;
    } else if (kind == "BUS") {
        // Mapping an empty file succeeds, but the page lies wholly past the file's end, so reading
        // it raises SIGBUS.
        std::FILE *empty = std::tmpfile();
        auto *page = static_cast<volatile char *>(
            mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(empty), 0));
        (void)*page;
    } else if (kind == "FPE") {
        // Both unknown, or the compiler turns the division into a compare.
        volatile int one = 1, zero = 0;
        volatile int quotient = one / zero;
        (void)quotient;
    } else if (kind == "ILL") {
        __builtin_trap();
    } else if (kind == "ABRT") {
        std::abort();
    } else if (kind == "QUIT") {
        raise(SIGQUIT);
    } else if (kind == "stack") {
        recurse(0);
    } else if (kind == "spin") {
        // The volatile read keeps the compiler from assuming that the loop ends.
        for (volatile bool forever = true; forever;) {
        }
    } else if (kind == "block") {
        for (;;)
            pause();
    }
}

// Both callers pass the same number for one frame: during frame 3, glFlush passes swaps + 1 = 3,
// and the swap, having counted itself, passes 3. `in_swap` then picks which of the two places
// faults.
void maybe_crash(long swap, bool in_swap)
{
    if (fault.kind && swap == fault.at_swap && in_swap == fault.in_swap)
        crash_now();
}

} // namespace

namespace probe::inject
{

void before_init()
{
    if (switches::on(switches::stop_before_init))
        raise(SIGSTOP);
}

void after_init()
{
    // Takes a signal number, unlike the fault kinds; text that is no number becomes 0, which sends
    // nothing.
    if (const char *sig = switches::value(switches::raise_in_init))
        raise(std::atoi(sig));
}

void before_keyboard()
{
    const char *in = switches::value(switches::fault_in);
    if (in && std::strcmp(in, "start") == 0) {
        // The kind is read here because loop_starts, which otherwise fills `fault`, has not run
        // yet.
        fault.kind = switches::value(switches::fault);
        if (fault.kind)
            crash_now();
    }
}

void loop_starts()
{
    if (const char *at = switches::value(switches::esc_at_swap))
        esc_at_swap = std::atol(at);
    // Reaches the probe's own install_mouse, so key_state hears of it, though LOG leaves it out as
    // not the program's call.
    if (switches::on(switches::install_mouse))
        install_mouse();
    if (switches::on(switches::esc_down))
        key[KEY_ESC] = 1;
    if (const char *kind = switches::value(switches::fault)) {
        fault.kind = kind;
        const char *at = switches::value(switches::fault_at_swap);
        fault.at_swap = at ? std::atol(at) : 1;
        const char *in = switches::value(switches::fault_in);
        fault.in_swap = in && std::strcmp(in, "swap") == 0;
    }
}

void in_frame_code(long pass)
{
    static const bool prints = switches::on(switches::print_passes);
    if (prints) {
        std::printf("pass %ld\n", pass);
        // Flushed before a fault may strike, so the line of the faulting pass is not lost in the
        // buffer.
        std::fflush(stdout);
    }
    maybe_crash(pass, false);
}

void in_swap(long swap)
{
    maybe_crash(swap, true);
}

void after_swap(long swap)
{
    // Set only after the real swap, so frame `esc_at_swap` itself is still presented.
    if (swap == esc_at_swap)
        key[KEY_ESC] = 1;
}

} // namespace probe::inject
