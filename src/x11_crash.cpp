// Crashes and a lost display on X11. A crash can strike while the libraries
// hold their locks, so its way out touches neither them nor scene's own X
// connection. A watcher process, forked before anything else starts, keeps a
// connection of its own and the mode the desktop had; when scene crashes, or
// dies without a word, it switches the desktop back. The server itself frees
// the keyboard and the pointer when scene's connection closes. The watcher
// also notices when the server goes away, which is what a crash in the
// libraries during start-up most often comes from.

#include "safety.h"

#include <X11/Xlib.h>
#include <X11/extensions/xf86vmode.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <fcntl.h>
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

// When the X server goes away, Xlib's default handler calls exit(), and the
// libraries' exit handlers then wait forever on the lost display. With no
// display left there is nothing to give back, so end at once.
[[noreturn]] static void end_on_lost_display()
{
    write_if_possible(STDERR_FILENO, lost_display_line, std::strlen(lost_display_line));
    _exit(1);
}

static int on_lost_display(Display *)
{
    end_on_lost_display();
}

static pid_t watcher = -1;
static int watcher_commands = -1, watcher_replies = -1;
constexpr char watcher_ready = 'w', stand_down = 'q', restore_now = 'r', display_gone = 'g';

// The index of the mode the screen is in, among `modes`, or `count`.
static int current_mode(Display *display, int screen, XF86VidModeModeInfo **modes, int count)
{
    int dotclock = 0;
    XF86VidModeModeLine now{};
    if (!XF86VidModeGetModeLine(display, screen, &dotclock, &now))
        return count;
    int i = 0;
    while (i < count &&
           !(modes[i]->hdisplay == now.hdisplay && modes[i]->vdisplay == now.vdisplay &&
             modes[i]->htotal == now.htotal && modes[i]->vtotal == now.vtotal &&
             static_cast<int>(modes[i]->dotclock) == dotclock))
        ++i;
    return i;
}

[[noreturn]] static void watch(int commands, int replies)
{
    // Ctrl-C and the like are for scene: the watcher ends with it, not before.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGPIPE})
        std::signal(sig, SIG_IGN);
    static int gone_to = replies;
    XSetIOErrorHandler([](Display *) -> int {
        write_if_possible(gone_to, &display_gone, 1);
        _exit(0);
    });
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        _exit(0);
    // Without the video-mode extension no one can switch the mode.
    int event_base, error_base;
    if (!XF86VidModeQueryExtension(display, &event_base, &error_base))
        _exit(0);
    const int screen = DefaultScreen(display);
    int count = 0;
    XF86VidModeModeInfo **modes = nullptr;
    if (!XF86VidModeGetAllModeLines(display, screen, &count, &modes))
        _exit(0);
    const int desktop = current_mode(display, screen, modes, count);
    if (desktop == count || write(replies, &watcher_ready, 1) != 1)
        _exit(0);

    // Xlib learns that the server has gone only when it reads the connection,
    // so read whatever arrives until scene says what to do.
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
    char command = 0;
    if (read(commands, &command, 1) == 1 && command == stand_down)
        _exit(0);
    XF86VidModeSwitchToMode(display, screen, modes[desktop]);
    XF86VidModeSetViewPort(display, screen, 0, 0);
    XSync(display, False);
    _exit(0);
}

// After a normal end the libraries have given the mode back themselves.
static void dismiss_watcher()
{
    // It may have gone already, having seen the server go.
    write_if_possible(watcher_commands, &stand_down, 1);
    waitpid(watcher, nullptr, 0);
}

// Without a display there is nothing to watch over, and scene's own start-up
// says so; without a watcher scene runs as before.
static void start_watcher()
{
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
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        close(commands[1]);
        close(replies[0]);
        return;
    }
    watcher = pid;
    watcher_commands = commands[1];
    watcher_replies = replies[0];
    std::atexit(dismiss_watcher);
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
    {SIGSEGV, "scene: ended by SIGSEGV (segmentation fault)\n"},
    {SIGBUS, "scene: ended by SIGBUS (bus error)\n"},
    {SIGFPE, "scene: ended by SIGFPE (arithmetic exception)\n"},
    {SIGILL, "scene: ended by SIGILL (illegal instruction)\n"},
    {SIGABRT, "scene: ended by SIGABRT (aborted)\n"},
    {SIGQUIT, "scene: ended by SIGQUIT (quit)\n"},
};

static void on_crash(int sig)
{
    constexpr int watcher_limit_ms = 800;
    static std::atomic_flag crashing = ATOMIC_FLAG_INIT;
    if (crashing.test_and_set()) // another thread is already on its way out
        for (;;)
            pause();
    if (watcher > 0) {
        // The watcher's end of the pipe closes once the mode is back.
        // If it has gone already, what it said is in the pipe.
        char reply = 0;
        write_if_possible(watcher_commands, &restore_now, 1);
        pollfd done{watcher_replies, POLLIN, 0};
        if (poll(&done, 1, watcher_limit_ms) != 1 || read(watcher_replies, &reply, 1) != 1)
            reply = 0;
        kill(watcher, SIGKILL);
        waitpid(watcher, nullptr, 0);
        if (reply == display_gone)
            end_on_lost_display();
    }
    for (const CrashSignal &crash : crash_signals)
        if (crash.number == sig)
            write_if_possible(STDERR_FILENO, crash.line, std::strlen(crash.line));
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
    XSetIOErrorHandler(on_lost_display);
    std::signal(SIGPIPE, SIG_IGN); // a dead server then shows as a lost connection
    start_watcher();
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
