// Preloaded into scene by the tests. It observes: the start-up calls that the
// program itself makes (calls.cpp), the GL error state, the stack and the
// memory at each presented frame (frame_checks.cpp), and what key[] and the
// mouse show (key_state.cpp). It injects: Esc, the mouse, faults, signals and
// printed lines (inject.cpp). And it takes the harness's step after each
// swap: the frame count, held frames and the fixed clock
// (framework/preload/). Each of its switches is said once, in switches.h.
//
// Here are the calls it takes over where observing and injecting meet, each
// calling the modules in the order that their work needs.

#include "framework/preload/hold.h"
#include "framework/preload/presented.h"
#include "probe/calls.h"
#include "probe/frame_checks.h"
#include "probe/inject.h"
#include "probe/interpose.h"
#include "probe/key_state.h"

#include <alleggl.h>
#include <allegro.h>

#include <GL/glx.h>

#include <atomic>

using probe::from_program;
using probe::next;
namespace frame_checks = probe::frame_checks;
namespace inject = probe::inject;

namespace
{

std::atomic<long> swaps{0};

} // namespace

extern "C" {

int _install_allegro_version_check(int system_id, int *errno_ptr, int (*atexit_ptr)(void (*)()),
                                   int version)
{
    static auto real = next<decltype(&_install_allegro_version_check)>(__func__);
    inject::before_init();
    int result = real(system_id, errno_ptr, atexit_ptr, version);
    LOG("allegro_init() = %d\n", result);
    inject::after_init();
    return result;
}

int install_keyboard()
{
    static auto real = next<decltype(&install_keyboard)>(__func__);
    if (from_program(__builtin_return_address(0)))
        inject::before_keyboard();
    int result = real();
    LOG("install_keyboard() = %d\n", result);
    return result;
}

int install_mouse()
{
    static auto real = next<decltype(&install_mouse)>(__func__);
    int result = real();
    LOG("install_mouse() = %d\n", result);
    if (result >= 0)
        probe::key_state::note_mouse_installed();
    return result;
}

int install_timer()
{
    static auto real = next<decltype(&install_timer)>(__func__);
    int result = real();
    LOG("install_timer() = %d\n", result);
    if (!from_program(__builtin_return_address(0)))
        return result;
    // The mode is set by now, so the context is current.
    frame_checks::loop_starts();
    inject::loop_starts();
    return result;
}

// The object stage's flush: the program's own frame code, outside the flip.
void glFlush()
{
    static auto real = next<decltype(&glFlush)>(__func__);
    inject::in_frame_code(swaps + 1);
    real();
}

// After the flip, which holds Allegro's lock on the display: only outside
// it can Allegro's input thread take keys from the server.
void allegro_gl_flip()
{
    static auto real = next<decltype(&allegro_gl_flip)>(__func__);
    real();
    const long next_frame = swaps + 1;
    probe::key_state::before_frame(next_frame);
    frame_hold::hold_for_keys(next_frame, probe::key_state::seen);
    probe::key_state::record(next_frame);
}

void glXSwapBuffers(Display *dpy, GLXDrawable drawable)
{
    static auto real = next<decltype(&glXSwapBuffers)>(__func__);
    long swap = ++swaps;
    frame_checks::before_swap(swap);
    inject::in_swap(swap);
    real(dpy, drawable);
    // A test grabs the screen through a connection of its own once the first
    // frame is counted, or a held one: by then the server must have drawn it.
    if (swap == 1 || frame_hold::chosen(swap))
        XSync(dpy, False);
    presented::frame(swap);
    frame_checks::after_swap(swap);
    inject::after_swap(swap);
}

} // extern "C"
