// Allegro says nothing when it cannot open the display. So scene opens it
// first, on a connection of its own, and notes what went wrong: no such
// display name, no server there, or a server that refused access. Xlib writes
// the server's reason for a refusal on stderr itself as Allegro tries; this
// first attempt's is read into the note, so that it is said once. The same
// connection reads the desktop's mode, before anything switches it. Xlib
// waits without a limit for the server's first answer: a socket that takes
// the connection and never answers (a program that is no X server) would
// hold scene there for ever, so past a limit scene says so and ends.

#include "nets.h"
#include "x11_mode.h"

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static char display_step[128];
static char refusal[288];
static const char *display_reason = nullptr;

// A server under any load answers in well under a second.
constexpr unsigned answer_limit_s = 10;
static char no_answer_line[192];
static size_t no_answer_length = 0;
static int no_answer_fd = STDERR_FILENO;

static void no_answer(int)
{
    const ssize_t ignored = write(no_answer_fd, no_answer_line, no_answer_length);
    (void)ignored;
    _exit(1);
}

// XOpenDisplay, ended with its line if the server does not answer in time.
static Display *open_display_bounded(const char *name)
{
    no_answer_length = static_cast<size_t>(std::snprintf(
        no_answer_line, sizeof no_answer_line,
        "scene: cannot open the display %s: the server there took the connection and did not "
        "answer within %u s\n",
        name, answer_limit_s));
    no_answer_length = std::min(no_answer_length, sizeof no_answer_line - 1);
    struct sigaction bound {
    }, before{};
    bound.sa_handler = no_answer;
    sigaction(SIGALRM, &bound, &before);
    sigset_t alarm_only, mask;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarm_only, &mask);
    alarm(answer_limit_s);
    Display *display = XOpenDisplay(nullptr);
    alarm(0);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    sigaction(SIGALRM, &before, nullptr);
    return display;
}

static Display *open_display_noting_why()
{
    const char *name = XDisplayName(nullptr);
    int said[2] = {-1, -1};
    const int kept = dup(STDERR_FILENO);
    if (kept >= 0 && pipe2(said, O_CLOEXEC | O_NONBLOCK) == 0)
        dup2(said[1], STDERR_FILENO);
    // Its line goes where stderr went, not into the pipe.
    no_answer_fd = kept >= 0 ? kept : STDERR_FILENO;
    Display *display = open_display_bounded(name);
    char reason[256] = "";
    if (said[0] >= 0) {
        dup2(kept, STDERR_FILENO);
        close(said[1]);
        const ssize_t got = read(said[0], reason, sizeof reason - 1);
        reason[got > 0 ? got : 0] = '\0';
        close(said[0]);
    }
    if (kept >= 0)
        close(kept);
    if (display || !*name)
        return display;

    std::snprintf(display_step, sizeof display_step, "open the display %s", name);
    char *host = nullptr;
    int number = 0, screen = 0;
    if (!xcb_parse_display(name, &host, &number, &screen))
        display_reason = "not a display name";
    else if (const char *limit = too_few_files_allowed())
        display_reason = limit;
    else if (std::strstr(reason, "uthoriz") || std::strstr(reason, "COOKIE"))
        display_reason = "the server refused access (wrong or missing cookie)";
    else if (*reason) {
        // Some other refusal, such as too many clients: in the server's words.
        reason[std::strcspn(reason, "\n")] = '\0';
        std::snprintf(refusal, sizeof refusal, "the server refused access: %s", reason);
        display_reason = refusal;
    } else
        display_reason = "no X server answers there";
    std::free(host);
    return nullptr;
}

void look_at_display()
{
    if (Display *display = open_display_noting_why()) {
        save_mode(SavedMode::desktop, display);
        XCloseDisplay(display);
    }
}

// Told from what look_at_display() met, which came before allegro_init(); a
// display that it could open may have gone since, which another look tells.
StartFailure display_failure()
{
    if (!display_reason)
        if (Display *display = open_display_noting_why())
            XCloseDisplay(display);
    if (display_reason)
        return {display_step, display_reason};
    return {nullptr, nullptr};
}
