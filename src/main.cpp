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
// before Allegro starts, and catch_stop_signals() puts ours in after.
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

static void catch_stop_signals(unsigned ignored)
{
    for (size_t i = 0; i < std::size(stop_signals); ++i)
        std::signal(stop_signals[i], (ignored >> i & 1) ? SIG_IGN : on_stop_signal);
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
// The one place where the program reaches past the libraries. When the X
// server goes away, Xlib's default handler calls exit(), and the libraries'
// exit handlers then wait forever on the lost display. With no display left
// there is nothing to give back, so end at once.
static int on_lost_display(Display *display)
{
    std::fprintf(stderr, "scene: lost the connection to the display %s\n", XDisplayString(display));
    std::_Exit(1);
}
#endif

// One plain line with Allegro's own reason, and a status that says it failed.
static int fail(const char *step, const char *unexplained = "Allegro gave no reason")
{
    std::fprintf(stderr, "scene: cannot %s: %s\n", step,
                 allegro_error[0] ? allegro_error : unexplained);
    return 1;
}

int main()
{
    constexpr int width = 640, height = 480;
    constexpr int colour_bits = 32, depth_bits = 16;

#ifdef ALLEGRO_WITH_XWINDOWS
    XSetIOErrorHandler(on_lost_display);
#endif
    const unsigned ignored = inherited_ignored_stop_signals();

    // Allegro says nothing when none of its system drivers can start.
    if (allegro_init() != 0)
        return fail("initialise Allegro", "no display or console it can use");
    catch_stop_signals(ignored);
#ifdef ALLEGRO_WINDOWS
    SetConsoleCtrlHandler(on_console_event, TRUE);
#endif
    if (install_allegro_gl() != 0)
        return fail("install AllegroGL");

    allegro_gl_clear_settings();
    allegro_gl_set(AGL_COLOR_DEPTH, colour_bits);
    allegro_gl_set(AGL_Z_DEPTH, depth_bits);
    allegro_gl_set(AGL_FULLSCREEN, TRUE);
    allegro_gl_set(AGL_DOUBLEBUFFER, 1);
    // Required, not merely suggested: better no display than one without these.
    allegro_gl_set(AGL_REQUIRE, AGL_COLOR_DEPTH | AGL_DOUBLEBUFFER | AGL_Z_DEPTH | AGL_FULLSCREEN);
    allegro_gl_set(AGL_RENDERMETHOD, 1);

    set_color_depth(colour_bits);
    if (set_gfx_mode(GFX_OPENGL, width, height, 0, 0) != 0) {
        char step[64];
        std::snprintf(step, sizeof step, "set the %dx%d fullscreen OpenGL mode", width, height);
        return fail(step);
    }
    if (install_keyboard() != 0)
        return fail("install the keyboard");
    if (install_timer() != 0)
        return fail("install the timer");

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
