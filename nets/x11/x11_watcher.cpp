// The watcher on X11. A crash can strike while the libraries hold their
// locks, so its way out touches neither them nor scene's own X connection.
// A watcher process, forked before the libraries start, keeps a connection of
// its own and knows the mode the desktop had; on every way out it switches
// the desktop back to it if it is not in it: after the libraries' own
// teardown, when scene crashes, or when scene dies without a word. The server
// itself frees the keyboard and the pointer when scene's connection closes.
// The watcher also notices when the server goes away, which is what a crash
// in the libraries during start-up most often comes from.
//
// Its protocol is a byte each way on two pipes: it says it is ready once
// connected, and it answers scene's one command, to give the mode back, with
// whether it did, or says the display has gone.

#include "x11_watcher.h"
#include "posix_way_out.h"
#include "x11_mode.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

static pid_t watcher = -1;
static volatile std::sig_atomic_t gone_at_start = false;
static int watcher_commands = -1, watcher_replies = -1;
constexpr char watcher_ready = 'w', give_back = 'r';

// The watcher keeps none of what scene inherited or opened: a reader of
// scene's output would otherwise wait on the watcher for its end. Its
// standard streams go to /dev/null: what Xlib says when it cannot connect is
// for scene's own connection to say, once.
static void keep_only(int commands, int replies)
{
    const int null = open("/dev/null", O_RDWR);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fd != null)
            dup2(null, fd);
    const unsigned low = std::min(commands, replies), high = std::max(commands, replies);
    constexpr unsigned first = STDERR_FILENO + 1;
    if (low > first)
        close_range(first, low - 1, 0);
    if (high > low + 1)
        close_range(low + 1, high - 1, 0);
    close_range(high + 1, ~0u, 0);
}

[[noreturn]] static void watch(int commands, int replies)
{
    // A signal to scene's process group, SIGKILL included, leaves the watcher
    // to give the mode back.
    setpgid(0, 0);
    // Ctrl-C and the like are for scene: the watcher ends with it, not before.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE})
        std::signal(sig, SIG_IGN);
    keep_only(commands, replies);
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
    const char reply = give_back_mode(SavedMode::desktop, display) ? mode_back : mode_refused;
    write_if_possible(replies, &reply, 1);
    _exit(0);
}

// A stopped watcher is continued, one that does not answer in time is
// killed.
char ask_watcher()
{
    constexpr int watcher_limit_ms = 200;
    if (watcher <= 0)
        return 0;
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

bool display_gone_at_start()
{
    return gone_at_start;
}

// The libraries' own teardown gives the server's first mode back, or leaves
// the mode as it was if the server refused that one. Without a watcher scene
// gives the mode back itself where it can, on a connection of its own now
// that the libraries have closed theirs.
void give_back_after_end()
{
    defer_to_the_way_out();
    const char reply = ask_watcher();
    if (reply == display_gone || reply == mode_back || !desktop_mode_known())
        return;
    // A server that has gone has no mode left to give back.
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    const bool back = give_back_mode(SavedMode::desktop, display);
    XCloseDisplay(display);
    if (!back)
        say(mode_not_back_line());
}

void start_watcher()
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
        gone_at_start = pid > 0 && (ready == display_gone || ready == 0);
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
