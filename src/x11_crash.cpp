// Crashes and a lost display on X11. A crash can strike while the libraries
// hold their locks, so its way out touches neither them nor scene's own X
// connection. A watcher process, forked before anything else starts, keeps a
// connection of its own and knows the mode the desktop had; on every way out
// it switches the desktop back to it if it is not in it: after the libraries'
// own teardown, when scene crashes, or when scene dies without a word. The
// server itself frees the keyboard and the pointer when scene's connection
// closes. The watcher also notices when the server goes away, which is what a
// crash in the libraries during start-up most often comes from.

#include "safety.h"
#include "x11_display.h"
#include "x11_mode.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Made at start, since the crash path cannot format text.
static char lost_display_line[128];

// On the way out, or to a watcher that may have gone: a write that fails
// leaves nothing to do about it. Safe in a signal handler.
static void write_if_possible(int fd, const char *text, size_t size)
{
    if (write(fd, text, size) < 0)
        return;
}

// Scene's stderr as it was at start: the display's first opening reads what
// Xlib writes to fd 2, and a lost connection can strike meanwhile.
static int report_fd = STDERR_FILENO;

static void say(const char *line)
{
    write_if_possible(report_fd, line, std::strlen(line));
}

// Set as a crash starts on its way out; from then on its story is the one told.
static std::atomic_flag crashing = ATOMIC_FLAG_INIT;
static std::atomic<bool> crash_under_way{false};

// Another thread, or an exit handler, that would end the process while a crash
// is on its way out waits here for the crash to end it.
static void defer_to_crash()
{
    if (crash_under_way)
        for (;;)
            pause();
}

// When the X server goes away, Xlib's default handler calls exit(), and the
// libraries' exit handlers then wait forever on the lost display. With no
// display left there is nothing to give back, so end at once.
[[noreturn]] static void end_on_lost_display()
{
    // Each thread on the dead connection comes here: one says it.
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    if (ending.test_and_set())
        for (;;)
            pause();
    say(lost_display_line);
    _exit(1);
}

static int on_lost_display(Display *)
{
    defer_to_crash();
    end_on_lost_display();
}

static pid_t watcher = -1;
static volatile std::sig_atomic_t display_gone_at_start = false;
static int watcher_commands = -1, watcher_replies = -1;
constexpr char watcher_ready = 'w', give_back = 'r';
constexpr char mode_back = 'b', mode_refused = 'f', display_gone = 'g';

[[noreturn]] static void watch(int commands, int replies)
{
    // A signal to scene's process group, SIGKILL included, leaves the watcher
    // to give the mode back.
    setpgid(0, 0);
    // Ctrl-C and the like are for scene: the watcher ends with it, not before.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE})
        std::signal(sig, SIG_IGN);
    // What Xlib says when it cannot connect is for scene's own connection to
    // say, once.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0 && dup2(null, STDERR_FILENO) >= 0 && null != STDERR_FILENO)
        close(null);
    static int gone_to = replies;
    XSetIOErrorHandler([](Display *) -> int {
        write_if_possible(gone_to, &display_gone, 1);
        _exit(0);
    });
    Display *display = XOpenDisplay(nullptr);
    if (!display || write(replies, &watcher_ready, 1) != 1)
        _exit(0);

    // Xlib learns that the server has gone only when it reads the connection,
    // so read whatever arrives until scene says to give the mode back, or
    // ends.
    pollfd ready[] = {{commands, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
    while (!ready[0].revents) {
        if (poll(ready, 2, -1) < 0 && errno != EINTR)
            _exit(0);
        if (ready[1].revents)
            while (XPending(display)) {
                XEvent ignored;
                XNextEvent(display, &ignored);
            }
    }
    const char reply = give_back_desktop_mode(display) ? mode_back : mode_refused;
    write_if_possible(replies, &reply, 1);
    _exit(0);
}

// Asks the watcher to give the mode back and waits a short time for its
// answer: a stopped watcher is continued, one that does not answer in time
// is killed. Then the watcher is gone. Safe in a signal handler.
static char ask_watcher()
{
    constexpr int watcher_limit_ms = 200;
    char reply = 0;
    write_if_possible(watcher_commands, &give_back, 1);
    kill(watcher, SIGCONT);
    pollfd answered{watcher_replies, POLLIN, 0};
    if (poll(&answered, 1, watcher_limit_ms) != 1 || read(watcher_replies, &reply, 1) != 1)
        reply = 0;
    kill(watcher, SIGKILL);
    while (waitpid(watcher, nullptr, 0) < 0 && errno == EINTR) {
    }
    watcher = -1;
    return reply;
}

// After the libraries' own teardown, which gives the server's first mode
// back, or leaves the mode as it was if the server refused that one.
static void give_back_after_end()
{
    defer_to_crash();
    char reply = 0;
    if (watcher > 0)
        reply = ask_watcher();
    if (reply == display_gone)
        return;
    if (reply != mode_back && desktop_mode_known() && !give_back_desktop_mode_alone())
        say(mode_not_back_line());
}

// Without a mode to give back there is nothing to watch over; without a
// watcher scene gives the mode back itself where it can.
static void start_watcher()
{
    if (!desktop_mode_known())
        return;
    int commands[2], replies[2];
    if (pipe2(commands, O_CLOEXEC) != 0)
        return;
    if (pipe2(replies, O_CLOEXEC) != 0) {
        close(commands[0]);
        close(commands[1]);
        return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(commands[1]);
        close(replies[0]);
        watch(commands[0], replies[1]);
    }
    close(commands[0]);
    close(replies[1]);
    char ready = 0;
    if (pid > 0)
        while (read(replies[0], &ready, 1) < 0 && errno == EINTR) {
        }
    if (ready != watcher_ready) {
        // The watcher could not connect, just after scene's own connection
        // could, or saw the server go as it did: a library that then
        // crashes on scene's connection has met the server's end.
        display_gone_at_start = pid > 0 && (ready == display_gone || ready == 0);
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        close(commands[1]);
        close(replies[0]);
        return;
    }
    watcher = pid;
    watcher_commands = commands[1];
    watcher_replies = replies[0];
}

// Faults in the frame code, and their like sent from outside: the desktop's
// mode back, one line, then death by the same signal, so that the shell
// reports the true cause and a core is written where enabled. Only
// async-signal-safe calls, and none that waits on a lock or for long.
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
};

static void on_crash(int sig)
{
    if (crashing.test_and_set()) // another thread is already on its way out
        for (;;)
            pause();
    crash_under_way = true;
    lift_exit_limit();
    char reply = 0;
    if (watcher > 0)
        reply = ask_watcher();
    if (reply == display_gone || display_gone_at_start)
        end_on_lost_display();
    for (const CrashSignal &crash : crash_signals)
        if (crash.number == sig)
            say(crash.line);
    if (reply != mode_back && desktop_mode_known())
        say("; the desktop's mode could not be given back");
    say("\n");
    std::signal(sig, SIG_DFL);
    raise(sig); // delivered as the handler returns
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

void start_crash_watch()
{
    std::snprintf(lost_display_line, sizeof lost_display_line,
                  "scene: lost the connection to the display %s\n", XDisplayName(nullptr));
    const int kept = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (kept >= 0)
        report_fd = kept;
    XSetIOErrorHandler(on_lost_display);
    std::signal(SIGPIPE, SIG_IGN); // a dead server then shows as a lost connection
    if (Display *display = open_display_noting_why()) {
        read_desktop_mode(display);
        XCloseDisplay(display);
    }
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
