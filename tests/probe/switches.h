// Every switch of the probe, each said here once: the environment variable,
// what it does, and the module that reads it. The probe observes (calls.cpp,
// frame_checks.cpp, key_state.cpp) or injects (inject.cpp); probe.cpp holds
// the calls it takes over, where the two meet. The step after each swap (the
// frame count, held frames, the fixed clock) is the harness's, with its
// switches said in its headers: SCENE_FRAME_COUNT (framework/frame_count.h),
// SCENE_PROBE_HOLD, SCENE_PROBE_HOLD_AT and SCENE_PROBE_KEYS_AT
// (framework/preload/hold.h), SCENE_FIXED_CLOCK (framework/preload/clock.h).
#pragma once

#include <cstdio>
#include <cstdlib>

namespace probe::switches
{

// Observing.

// =FILE: a line per start-up call that the program makes, with its
// arguments and result, in the libraries' own names, as the program writes
// them (tests/reference/startup-calls.txt):
//   allegro_gl_set(AGL_Z_DEPTH, 16)
//   set_gfx_mode(GFX_OPENGL, 640, 480, 0, 0) = 0
// and every install_* call of Allegro's (the keyboard, the timer, the mouse,
// the joystick, sound, timer callbacks, which are FUNCTION). (calls.cpp)
constexpr char calls[] = "SCENE_PROBE_CALLS";
// =FILE: at exit, what the checks of every presented frame found:
//   swaps N
//   gl-errors N first E
//   stack-depth-changes N first-at-swap K
//   rss-kb AT-SWAP-1000 LAST MAX
// and before that, from inject.cpp, "fault MONOTONIC-NS" as a fault is made.
// The frame checks run only with this log to report them to: their own GL
// calls would otherwise show in a trace of the program. (frame_checks.cpp)
constexpr char frame_log[] = "SCENE_PROBE_LOG";
// =1: the first GL error the program raises goes to stderr, as it is seen at
// a swap ("scene probe: GL error 0x500 in frame N"). It calls libGL's own
// glGetError, which a tracer preloaded after the probe does not see.
// (frame_checks.cpp)
constexpr char gl_errors[] = "SCENE_PROBE_GL_ERRORS";
// =1: a string marker (probe.h) goes into the GL call stream as
// install_timer returns; preload the tracer after the probe.
// (frame_checks.cpp)
constexpr char trace_mark[] = "SCENE_PROBE_TRACE_MARK";
// =FILE: the keys of probe/keys.h as key[] shows them before each frame is
// drawn, as a key script (fixture/keys.h): "12 down LEFT" when frame 12 is
// the first to find LEFT down; with the mouse installed, its buttons as
// mouse_b shows them and its moves as mouse_x and mouse_y do ("14 move 3
// -1"). (key_state.cpp)
constexpr char record_keys[] = "SCENE_PROBE_RECORD_KEYS";

// Injecting. (inject.cpp)

// =1: key[KEY_ESC] is set as install_timer returns, before the loop starts,
// which no real key can do: Allegro ignores a key already held when its
// keyboard starts.
constexpr char esc_down[] = "SCENE_PROBE_ESC_DOWN";
// =N: key[KEY_ESC] is set as frame N is presented.
constexpr char esc_at_swap[] = "SCENE_PROBE_ESC_AT_SWAP";
// =1: the probe installs Allegro's mouse as install_timer returns, for the
// tests of the pointer in key scripts on a scene that has none of its own;
// unlogged, as it is not the program's call.
constexpr char install_mouse[] = "SCENE_PROBE_INSTALL_MOUSE";
// =SIG: a frame crashes as frame code would with that signal: a null read
// (SEGV), a read past the end of a mapped file (BUS), an integer division by
// zero (FPE), a trap instruction (ILL), abort() (ABRT), raise() (QUIT); or
// "stack" for a runaway recursion; or, for a frame that never returns,
// "spin" (an endless loop) or "block" (a wait for ever, as a driver's).
constexpr char fault[] = "SCENE_PROBE_FAULT";
// =N: the frame of the fault, 1 if not given.
constexpr char fault_at_swap[] = "SCENE_PROBE_FAULT_AT_SWAP";
// Where in it: =flush in the object stage's glFlush (the default), =swap
// inside the flip's swap, =start as install_keyboard is called: after the
// mode set, before the first frame.
constexpr char fault_in[] = "SCENE_PROBE_FAULT_IN";
// =N: signal N is raised as allegro_init returns, while scene holds its
// signals.
constexpr char raise_in_init[] = "SCENE_PROBE_RAISE_IN_INIT";
// =1: scene stops itself (SIGSTOP) as it calls allegro_init, after its own
// first look at the display, until the test continues it.
constexpr char stop_before_init[] = "SCENE_PROBE_STOP_BEFORE_INIT";
// =1: each pass prints a line on stdout, as a grown scene's frame code may.
constexpr char print_passes[] = "SCENE_PROBE_PRINTF";

// The setting of a switch, or nullptr.
inline const char *value(const char *name)
{
    return std::getenv(name);
}

// Whether a switch is set to 1.
inline bool on(const char *name)
{
    const char *setting = value(name);
    return setting && *setting == '1';
}

// The file that a switch names, opened for writing, line-buffered so that a
// crash loses nothing; or nullptr.
inline std::FILE *open_file(const char *name)
{
    const char *path = value(name);
    std::FILE *f = path ? std::fopen(path, "w") : nullptr;
    if (f)
        setvbuf(f, nullptr, _IOLBF, 0);
    return f;
}

} // namespace probe::switches
