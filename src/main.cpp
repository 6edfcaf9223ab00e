// scene: a fullscreen 640x480 OpenGL display on Allegro 4 and AllegroGL.
//
// Every pass of the frame loop sets a fixed camera, places one object (which
// has no geometry yet) and presents the frame, so the screen shows only the
// clear colour, half-intensity green, until Esc is pressed. It is a skeleton:
// a real scene draws its geometry where oggetto() marks the place.

#include <alleggl.h>
#include <allegro.h>

#include <cstdio>

#include "safety.h"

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

// One plain line naming the step, and a status that says it failed.
static int fail(const char *step, const char *reason)
{
    std::fprintf(stderr, "scene: cannot %s: %s\n", step, reason);
    return 1;
}

static const char *allegro_reason()
{
    return allegro_error[0] ? allegro_error : reason_allegro_did_not_give();
}

int main()
{
    constexpr int width = 640, height = 480;
    constexpr int colour_bits = 32, depth_bits = 16;
    char mode_step[64];
    std::snprintf(mode_step, sizeof mode_step, "set the %dx%d fullscreen OpenGL mode", width,
                  height);

    start_safety_nets();
    // Allegro says nothing when none of its system drivers can start.
    if (allegro_init() != 0) {
        const StartFailure why = why_allegro_failed();
        return fail(why.step, why.reason);
    }
    take_over_signals();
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

    if (const char *refused = why_no_mode_set())
        return fail(mode_step, refused);
    // Tried anyway, a mode the display lacks switches the screen for a moment
    // before it is refused.
    if (const char *lacking = display_lacks_mode(width, height, colour_bits))
        return fail(mode_step, lacking);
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
    } while (!key[KEY_ESC] && !stop_requested());

    // The libraries' exit handlers give back the display, keyboard and timer.
    return exit_status();
}
END_OF_MAIN()
