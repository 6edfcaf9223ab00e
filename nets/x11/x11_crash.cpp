// Crashes on X11: faults in the frame code, and their like sent from
// outside. The way out asks the watcher to give the desktop's mode back, says
// one line, then dies by the same signal, so that the shell reports the true
// cause and a core is written where enabled. A crash can strike while the
// libraries hold their locks: only async-signal-safe calls, and none that
// waits on a lock or for long.

#include "x11_crash.h"
#include "nets.h"
#include "posix_way_out.h"
#include "x11_lost_display.h"
#include "x11_mode.h"
#include "x11_watcher.h"

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <unistd.h>

struct CrashSignal {
    int number;
    const char *line;
};
static const CrashSignal crash_signals[] = {
    {SIGSEGV, "scene: ended by SIGSEGV (segmentation fault)"},
    {SIGBUS, "scene: ended by SIGBUS (bus error)"},
    {SIGFPE, "scene: ended by SIGFPE (arithmetic exception)"},
    {SIGILL, "scene: ended by SIGILL (illegal instruction)"},
    {SIGABRT, "scene: ended by SIGABRT (aborted)"},
    {SIGQUIT, "scene: ended by SIGQUIT (quit)"},
    {SIGTRAP, "scene: ended by SIGTRAP (trace trap)"},
    {SIGSYS, "scene: ended by SIGSYS (bad system call)"},
    {SIGXCPU, "scene: ended by SIGXCPU (CPU time limit exceeded)"},
    {SIGXFSZ, "scene: ended by SIGXFSZ (file size limit exceeded)"},
};

// The mode back through the watcher, and `line` said with what became of
// the mode, in one write: a library's thread that writes as the process goes
// cannot put its text inside the line.
static void give_back_and_say(const char *line)
{
    take_the_way_out();
    lift_exit_limit();
    const char reply = ask_watcher();
    if (reply == display_gone || display_gone_at_start())
        end_on_lost_display();
    char text[256];
    std::size_t size = 0;
    auto add = [&text, &size](const char *part) {
        while (*part && size < sizeof text - 2)
            text[size++] = *part++;
    };
    add(line);
    if (reply != mode_back && desktop_mode_known())
        add("; the desktop's mode could not be given back");
    text[size++] = '\n';
    text[size] = '\0';
    say(text);
}

static void on_crash(int sig)
{
    const char *line = "";
    for (const CrashSignal &crash : crash_signals)
        if (crash.number == sig)
            line = crash.line;
    give_back_and_say(line);
    std::signal(sig, SIG_DFL);
    raise(sig); // delivered as the handler returns
}

void end_stuck(const char *line, int status)
{
    give_back_and_say(line);
    _exit(status);
}

// The stop and crash signals: Allegro puts in and removes handlers of its own
// as it starts, so these wait meanwhile and then meet ours.
static sigset_t handled_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (std::size_t i = 0; i < stop_signal_count; ++i)
        sigaddset(&set, stop_signals[i]);
    for (const CrashSignal &crash : crash_signals)
        sigaddset(&set, crash.number);
    return set;
}

// After the desktop's mode is saved, before the libraries start.
void start_crash_watch()
{
    forgive_refused_mode_switch();
    start_watcher();
    // Registered before the libraries' own exit handlers, so it runs after them.
    std::atexit(give_back_after_end);
    const sigset_t held = handled_signals();
    sigprocmask(SIG_BLOCK, &held, nullptr);
}

void catch_crashes()
{
    // A runaway recursion in the frame code ends on the stack's guard page:
    // its handler needs a stack of its own.
    static char crash_stack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = crash_stack;
    stack.ss_size = sizeof crash_stack;
    sigaltstack(&stack, nullptr);

    struct sigaction crash {
    };
    crash.sa_handler = on_crash;
    crash.sa_mask = handled_signals();
    crash.sa_flags = SA_ONSTACK;
    for (const CrashSignal &c : crash_signals)
        sigaction(c.number, &crash, nullptr);

    const sigset_t held = handled_signals();
    sigprocmask(SIG_UNBLOCK, &held, nullptr);
}
