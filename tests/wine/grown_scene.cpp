// A grown scene of the tests' own, on the program's safety nets as
// src/main.cpp is, whatever that has become: what GROWN_SCENE asks of it
// fails as a user's scene would, for the tests of the Windows release
// (wine_console_test.cpp, wine_release_test.cpp). "loads": a texture that
// is not in data/, with the data loader's line, then main's `return 1`;
// "checks": a check of its own, its line and `return 1`; "crashes": a null
// write in the frame code, at the line marked below.

#include <alleggl.h>
#include <allegro.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data_files.h"
#include "safety.h"

static bool asked(const char *what)
{
    const char *grown = std::getenv("GROWN_SCENE");
    return grown && std::strcmp(grown, what) == 0;
}

static void crash()
{
    static int *volatile nowhere = nullptr;
    *nowhere = 1; // the crash's line
}

int main()
{
    start_safety_nets();
    if (allegro_init() != 0 || (take_over_signals(), install_allegro_gl() != 0))
        return 1;
    allegro_gl_clear_settings();
    allegro_gl_set(AGL_COLOR_DEPTH, 32);
    allegro_gl_set(AGL_Z_DEPTH, 16);
    allegro_gl_set(AGL_FULLSCREEN, TRUE);
    allegro_gl_set(AGL_DOUBLEBUFFER, 1);
    allegro_gl_set(AGL_REQUIRE, AGL_COLOR_DEPTH | AGL_DOUBLEBUFFER | AGL_Z_DEPTH | AGL_FULLSCREEN);
    set_color_depth(32);
    if (set_gfx_mode(GFX_OPENGL, 640, 480, 0, 0) != 0 || install_keyboard() != 0 ||
        install_timer() != 0) {
        std::fprintf(stderr, "scene: cannot start: %s\n", allegro_error);
        return 1;
    }
    if (asked("loads")) {
        BITMAP *crate = load_data_bitmap("textures/crate.bmp");
        if (!crate)
            return 1;
        destroy_bitmap(crate);
    }
    if (asked("checks")) {
        std::fprintf(stderr, "scene: cannot find level 1 in data/\n");
        return 1;
    }
    const bool crashes = asked("crashes");
    glClearColor(0.0f, 0.0f, 0.5f, 1.0f);
    int frames = 0;
    do {
        glClear(GL_COLOR_BUFFER_BIT);
        if (crashes && ++frames == 10)
            crash();
        glFlush();
        allegro_gl_flip();
    } while (!key[KEY_ESC] && !stop_requested());
    return exit_status();
}
END_OF_MAIN()
