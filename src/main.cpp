// scene: a fullscreen 640x480 OpenGL display on Allegro 4 and AllegroGL.
//
// Every pass of the frame loop sets a fixed camera, places one object (which
// has no geometry yet) and presents the frame, so the screen shows only the
// clear colour, half-intensity green, until Esc is pressed. It is a skeleton:
// a real scene draws its geometry where oggetto() marks the place.

#include <alleggl.h>
#include <allegro.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#ifdef ALLEGRO_WITH_XWINDOWS
#include <X11/Xlib.h>
#include <X11/extensions/xf86vmode.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef ALLEGRO_WINDOWS
#include <winalleg.h>
#endif

// The viewer: a square frustum (90 degrees across both axes, so the 4:3
// display stretches the picture sideways), then the viewer's own transform,
// which is saved for the object stage to return to.
static void camera()
{
    constexpr double left = -1.0, right = 1.0, bottom = -1.0, top = 1.0;
    constexpr double near_plane = 1.0, far_plane = 40.0;
    constexpr float viewer_z = -0.5f;
    constexpr float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(left, right, bottom, top, near_plane, far_plane);
    glMatrixMode(GL_MODELVIEW);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, viewer_z);
    glRotatef(pitch, 1.0f, 0.0f, 0.0f);
    glRotatef(yaw, 0.0f, 1.0f, 0.0f);
    glRotatef(roll, 0.0f, 0.0f, 1.0f);
    glPushMatrix();
}

// The object, in front of the viewer. Its drawing goes after the translation;
// popping back to the viewer's transform keeps the modelview stack level
// however many frames are drawn.
static void oggetto()
{
    constexpr float object_x = -1.5f, object_z = -6.0f;

    glTranslatef(object_x, 0.0f, object_z);
    glPopMatrix();
    glFlush();
    allegro_gl_flip();
}

// Ctrl-C, kill and hang-up end the frame loop as Esc does, so that the
// libraries' exit handlers still give the desktop its mode back; Allegro's own
// handlers for them can hang the process or leave the mode switched.
static const int stop_signals[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};
static volatile std::sig_atomic_t stop_signal = 0;

static void on_stop_signal(int sig)
{
    stop_signal = sig;
}

// A stop signal ignored from the start (nohup, a background job) stays
// ignored. Allegro puts handlers of its own over them all, so this looks
// before Allegro starts, and catch_signals() puts ours in after.
static unsigned inherited_ignored_stop_signals()
{
    unsigned ignored = 0;
    for (size_t i = 0; i < std::size(stop_signals); ++i) {
        void (*was)(int) = std::signal(stop_signals[i], SIG_IGN);
        if (was == SIG_IGN)
            ignored |= 1u << i;
        std::signal(stop_signals[i], was);
    }
    return ignored;
}

#ifdef ALLEGRO_WINDOWS
// A Windows console sends Ctrl-C, Ctrl-Break and its closing as events to a
// thread of their own, and ends the process once a close event's handler
// returns. Each ends the loop as Esc does; for a close, this thread then waits
// for the loop's end, after which main's return ends the process.
static BOOL WINAPI on_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
        stop_signal = SIGINT;
        return TRUE;
    case CTRL_BREAK_EVENT:
        stop_signal = SIGBREAK;
        return TRUE;
    case CTRL_CLOSE_EVENT:
        stop_signal = SIGTERM;
        Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}
#endif

#ifdef ALLEGRO_WITH_XWINDOWS
// When the X server goes away, Xlib's default handler calls exit(), and the
// libraries' exit handlers then wait forever on the lost display. With no
// display left there is nothing to give back, so end at once. The line is
// made at start: the crash path may need it too.
static char lost_display_line[128];

// On the way out, or to a watcher that may have gone: a write that fails
// leaves nothing to do about it. Safe in a signal handler.
static void write_if_possible(int fd, const char *text, size_t size)
{
    if (write(fd, text, size) < 0)
        return;
}

[[noreturn]] static void end_on_lost_display()
{
    write_if_possible(STDERR_FILENO, lost_display_line, std::strlen(lost_display_line));
    _exit(1);
}

static int on_lost_display(Display *)
{
    end_on_lost_display();
}

// A crash can strike while the libraries hold their locks, so the way out
// touches neither them nor the program's own X connection. A watcher process,
// forked before anything else starts, keeps a connection of its own and the
// mode the desktop had; when scene crashes, or dies without a word, it switches
// the desktop back. The server itself frees the keyboard and the pointer when
// scene's connection closes. The watcher also sees the server go away, which
// is what a crash in the libraries during start-up most often comes of.
static pid_t watcher = -1;
static int watcher_commands = -1, watcher_replies = -1;
constexpr char watcher_ready = 'w', stand_down = 'q', restore_now = 'r', display_gone = 'g';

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
    int dotclock = 0, count = 0;
    XF86VidModeModeLine now{};
    XF86VidModeModeInfo **modes = nullptr;
    if (!XF86VidModeGetModeLine(display, screen, &dotclock, &now) ||
        !XF86VidModeGetAllModeLines(display, screen, &count, &modes))
        _exit(0);
    int desktop = 0;
    while (desktop < count &&
           !(modes[desktop]->hdisplay == now.hdisplay && modes[desktop]->vdisplay == now.vdisplay &&
             modes[desktop]->htotal == now.htotal && modes[desktop]->vtotal == now.vtotal &&
             static_cast<int>(modes[desktop]->dotclock) == dotclock))
        ++desktop;
    if (desktop == count || write(replies, &watcher_ready, 1) != 1)
        _exit(0);

    // Reading the connection when it stirs is what notices the server's end.
    pollfd stirs[] = {{commands, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
    while (!stirs[0].revents) {
        if (poll(stirs, 2, -1) < 0 && errno != EINTR)
            _exit(0);
        if (stirs[1].revents)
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

// The recursion of a runaway frame function ends on the stack's guard page;
// its handler needs a stack of its own.
static void use_crash_stack()
{
    static char crash_stack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = crash_stack;
    stack.ss_size = sizeof crash_stack;
    sigaltstack(&stack, nullptr);
}

// Allegro puts and removes handlers of its own as it starts; signals that come
// meanwhile wait, and meet ours.
static sigset_t handled_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : stop_signals)
        sigaddset(&set, sig);
    for (const CrashSignal &crash : crash_signals)
        sigaddset(&set, crash.number);
    return set;
}

static void hold_signals(bool hold)
{
    const sigset_t set = handled_signals();
    sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}
#endif

static void catch_signals(unsigned ignored)
{
    for (size_t i = 0; i < std::size(stop_signals); ++i)
        std::signal(stop_signals[i], (ignored >> i & 1) ? SIG_IGN : on_stop_signal);
#ifdef ALLEGRO_WITH_XWINDOWS
    use_crash_stack();
    struct sigaction crash {
    };
    crash.sa_handler = on_crash;
    crash.sa_mask = handled_signals();
    crash.sa_flags = SA_ONSTACK;
    for (const CrashSignal &c : crash_signals)
        sigaction(c.number, &crash, nullptr);
#endif
}

#ifdef ALLEGRO_WITH_XWINDOWS
// AllegroGL switches the mode before it grabs the keyboard and the pointer,
// and when a grab fails it switches to the server's first mode, whatever
// another program is showing. So look first, on a connection of our own, and
// let go of the trial grabs before AllegroGL makes its own.
static const char *input_held_elsewhere()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr; // the mode set says why
    const Window root = DefaultRootWindow(display);
    const char *held = nullptr;
    if (XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) !=
        GrabSuccess)
        held = "another program holds the keyboard";
    else if (XGrabPointer(display, root, False, 0, GrabModeAsync, GrabModeAsync, None, None,
                          CurrentTime) != GrabSuccess)
        held = "another program holds the pointer";
    XUngrabPointer(display, CurrentTime);
    XUngrabKeyboard(display, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return held;
}
#endif

// One plain line naming the step, and a status that says it failed.
static int fail(const char *step, const char *reason)
{
    std::fprintf(stderr, "scene: cannot %s: %s\n", step, reason);
    return 1;
}

static const char *allegro_reason()
{
    return allegro_error[0] ? allegro_error : "Allegro gave no reason";
}

int main()
{
    constexpr int width = 640, height = 480;
    constexpr int colour_bits = 32, depth_bits = 16;
    char mode_step[64];
    std::snprintf(mode_step, sizeof mode_step, "set the %dx%d fullscreen OpenGL mode", width,
                  height);

#ifdef ALLEGRO_WITH_XWINDOWS
    std::snprintf(lost_display_line, sizeof lost_display_line,
                  "scene: lost the connection to the display %s\n", XDisplayName(nullptr));
    XSetIOErrorHandler(on_lost_display);
    std::signal(SIGPIPE, SIG_IGN); // a dead server then shows as a lost connection
    start_watcher();
    hold_signals(true);
#endif
    const unsigned ignored = inherited_ignored_stop_signals();

    // Allegro says nothing when none of its system drivers can start.
    if (allegro_init() != 0)
        return fail("initialise Allegro", "no display or console it can use");
    catch_signals(ignored);
#ifdef ALLEGRO_WITH_XWINDOWS
    hold_signals(false);
#endif
#ifdef ALLEGRO_WINDOWS
    SetConsoleCtrlHandler(on_console_event, TRUE);
#endif
    if (install_allegro_gl() != 0)
        return fail("install AllegroGL", allegro_reason());

    allegro_gl_clear_settings();
    allegro_gl_set(AGL_COLOR_DEPTH, colour_bits);
    allegro_gl_set(AGL_Z_DEPTH, depth_bits);
    allegro_gl_set(AGL_FULLSCREEN, TRUE);
    allegro_gl_set(AGL_DOUBLEBUFFER, 1);
    // Required, not merely suggested: better no display than one without these.
    allegro_gl_set(AGL_REQUIRE, AGL_COLOR_DEPTH | AGL_DOUBLEBUFFER | AGL_Z_DEPTH | AGL_FULLSCREEN);
    allegro_gl_set(AGL_RENDERMETHOD, 1);

#ifdef ALLEGRO_WITH_XWINDOWS
    if (const char *held = input_held_elsewhere())
        return fail(mode_step, held);
#endif
    set_color_depth(colour_bits);
    if (set_gfx_mode(GFX_OPENGL, width, height, 0, 0) != 0)
        return fail(mode_step, allegro_reason());
    // Without a mode of that size the driver quietly takes another.
    if (SCREEN_W != width || SCREEN_H != height) {
        char got[64];
        std::snprintf(got, sizeof got, "the display has no such mode; it got %dx%d", SCREEN_W,
                      SCREEN_H);
        return fail(mode_step, got);
    }
    if (install_keyboard() != 0)
        return fail("install the keyboard", allegro_reason());
    if (install_timer() != 0)
        return fail("install the timer", allegro_reason());

    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glClearColor(0.0f, 0.5f, 0.0f, 0.5f); // half-intensity green
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);

    // The key is read after the frame is presented, so at least one frame is
    // always shown. No pacing: frames go out as fast as presentation allows.
    do {
        camera();
        oggetto();
    } while (!key[KEY_ESC] && !stop_signal);

    // The libraries' exit handlers give back the display, keyboard and timer.
    // A signal's end gets the status a shell gives a process it killed.
    return stop_signal ? 128 + stop_signal : 0;
}
END_OF_MAIN()
