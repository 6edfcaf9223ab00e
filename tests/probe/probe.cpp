// Preloaded into scene by the tests. It counts presented frames where the
// tests can watch them. It records the start-up calls that the program itself
// makes, with their arguments and results, and watches every presented frame:
// the GL error state, the modelview stack depth against its depth before the
// first pass, and the process's memory. It can also put Esc down, before the
// loop starts (which no real key can do: Allegro ignores a key already held
// when its keyboard starts) or after a given frame, and mark in a GL trace
// where the program's own GL calls begin.
//
//   SCENE_FRAME_COUNT=FILE      the frames presented so far, rewritten as
//                               each one is on the screen, in the format of
//                               fixture/frame_count.h
//   SCENE_PROBE_CALLS=FILE      a line per start-up call that the program
//                               makes, with its arguments and result, in the
//                               libraries' own names, as the program writes
//                               them (tests/reference/startup-calls.txt):
//                                 allegro_gl_set(AGL_Z_DEPTH, 16)
//                                 set_gfx_mode(GFX_OPENGL, 640, 480, 0, 0) = 0
//                               and every install_* call of Allegro's (the
//                               keyboard, the timer, the mouse, the joystick,
//                               sound, timer callbacks, which are FUNCTION)
//   SCENE_PROBE_LOG=FILE        at exit:
//                                 swaps N
//                                 gl-errors N first E
//                                 stack-depth-changes N first-at-swap K
//                                 rss-kb AT-SWAP-1000 LAST MAX
//   SCENE_PROBE_ESC_DOWN=1      key[KEY_ESC] is set as install_timer returns
//   SCENE_PROBE_INSTALL_MOUSE=1 the probe installs Allegro's mouse as
//                               install_timer returns, for the tests of the
//                               pointer in key scripts on a scene that has
//                               none of its own; unlogged, as it is not the
//                               program's call
//   SCENE_PROBE_ESC_AT_SWAP=N   key[KEY_ESC] is set as frame N is presented
//   SCENE_PROBE_FAULT=SIG       frame N (SCENE_PROBE_FAULT_AT_SWAP) crashes as
//                               frame code would with that signal: a null
//                               read (SEGV), a read past the end of a mapped
//                               file (BUS), an integer division by zero (FPE),
//                               a trap instruction (ILL), abort() (ABRT),
//                               raise() (QUIT); or "stack" for a runaway
//                               recursion; or, for a frame that never
//                               returns, "spin" (an endless loop) or "block"
//                               (a wait for ever, as a driver's). SCENE_PROBE_FAULT_IN=flush does
//                               it in the object stage's glFlush, =swap inside the flip's swap,
//                               =start as install_keyboard is called: after the mode set, before
//                               the first frame. The log gets a line first:
//                                 fault MONOTONIC-NS
//   SCENE_PROBE_RAISE_IN_INIT=N signal N is raised as allegro_init returns,
//                               while scene holds its signals
//   SCENE_PROBE_STOP_BEFORE_INIT=1 scene stops itself (SIGSTOP) as it calls
//                               allegro_init, after its own first look at the
//                               display, until the test continues it
//   SCENE_PROBE_PRINTF=1        each pass prints a line on stdout, as a
//                               grown scene's frame code may
//   SCENE_PROBE_GL_ERRORS=1     the first GL error the program raises goes to
//                               stderr, as it is seen at a swap:
//                                 scene probe: GL error 0x500 in frame N
//   SCENE_PROBE_HOLD=DIR        frames of SCENE_PROBE_HOLD_AT are held on the
//                               screen until the test lets go, and before
//                               those of SCENE_PROBE_KEYS_AT the test's keys
//                               and pointer wait until key[], mouse_x,
//                               mouse_y and mouse_b show them (probe/hold.h)
//   SCENE_PROBE_RECORD_KEYS=FILE the keys of probe/keys.h as key[] shows them
//                               before each frame is drawn, as a key script
//                               (fixture/keys.h): "12 down LEFT" when frame 12
//                               is the first to find LEFT down; with the
//                               mouse installed, its buttons as mouse_b shows
//                               them and its moves as mouse_x and mouse_y do
//                               ("14 move 3 -1")
//   SCENE_FIXED_CLOCK=1         the program's clocks move by 1/60 s a frame
//                               (probe/clock.h)
//   SCENE_PROBE_TRACE_MARK=1    a string marker (probe_trace_mark) goes into
//                               the GL call stream as install_timer returns;
//                               preload the tracer after the probe
//
// The frame checks run only with a log to report them to: their own GL calls
// would otherwise show in a trace of the program. But for the check of GL
// errors, which calls libGL's own glGetError, which a tracer preloaded after
// the probe does not see, and can report on stderr.

#include "probe/probe.h"
#include "probe/clock.h"
#include "probe/hold.h"
#include "probe/keys.h"
#include "probe/presented.h"

#include <alleggl.h>
#include <allegro.h>

#include <GL/glx.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// The file that the environment variable `name` names, opened for writing,
// line-buffered so that a crash loses nothing; or nullptr.
std::FILE *open_named_by(const char *name)
{
    const char *path = std::getenv(name);
    std::FILE *f = path ? std::fopen(path, "w") : nullptr;
    if (f)
        setvbuf(f, nullptr, _IOLBF, 0);
    return f;
}

std::FILE *log_file()
{
    static std::FILE *file = open_named_by("SCENE_PROBE_LOG");
    return file;
}

std::FILE *calls_file()
{
    static std::FILE *file = open_named_by("SCENE_PROBE_CALLS");
    return file;
}

std::atomic<long> swaps{0};

void mark_trace()
{
    using Marker = void (*)(GLsizei, const void *);
    const char *mark = std::getenv("SCENE_PROBE_TRACE_MARK");
    if (!mark || *mark != '1')
        return;
    // The tracer's own entry point, preloaded after the probe, records it.
    if (auto marker = reinterpret_cast<Marker>(dlsym(RTLD_DEFAULT, "glStringMarkerGREMEDY")))
        marker(sizeof probe_trace_mark - 1, probe_trace_mark);
}

bool report_gl_errors()
{
    static const bool on = [] {
        const char *setting = std::getenv("SCENE_PROBE_GL_ERRORS");
        return setting && *setting == '1';
    }();
    return on;
}

template <typename F> F untraced(const char *name, F fallback)
{
    void *gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_NOLOAD);
    void *found = gl ? dlsym(gl, name) : nullptr;
    return found ? reinterpret_cast<F>(found) : fallback;
}

GLenum gl_error()
{
    static auto get_error = untraced("glGetError", &glGetError);
    return get_error();
}

struct FrameChecks {
    GLint depth_before_loop = -1;
    long gl_errors = 0;
    GLenum first_error = GL_NO_ERROR;
    long depth_changes = 0, first_depth_change = 0;
    long esc_at_swap = 0;
    long rss_at_1000 = 0, rss_last = 0, rss_max = 0;
} checks;

long rss_kb()
{
    long pages = 0, resident = 0;
    if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Calls that the libraries make of each other are not the program's.
bool from_program(const void *return_address)
{
    struct Query {
        const void *address;
        bool inside;
    } query{return_address, false};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *q = static_cast<Query *>(data);
            auto at = reinterpret_cast<ElfW(Addr)>(q->address);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr) &ph = info->dlpi_phdr[i];
                ElfW(Addr) start = info->dlpi_addr + ph.p_vaddr;
                if (ph.p_type == PT_LOAD && at >= start && at < start + ph.p_memsz)
                    q->inside = true;
            }
            return 1; // the main program comes first; stop after it
        },
        &query);
    return query.inside;
}

template <typename F> F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

#define LOG(...)                                                                                   \
    do {                                                                                           \
        if (calls_file() && from_program(__builtin_return_address(0)))                             \
            std::fprintf(calls_file(), __VA_ARGS__);                                               \
    } while (0)

// The libraries' names for the values of their calls.
struct Name {
    int value;
    const char *name;
};
#define NAMED(value) (Name{value, #value})
// allegro_gl_set's options, which are bits; and the priorities, whose value
// is a set of options.
constexpr Name agl_options[] = {
    NAMED(AGL_ALLEGRO_FORMAT),  NAMED(AGL_RED_DEPTH),       NAMED(AGL_GREEN_DEPTH),
    NAMED(AGL_BLUE_DEPTH),      NAMED(AGL_ALPHA_DEPTH),     NAMED(AGL_COLOR_DEPTH),
    NAMED(AGL_ACC_RED_DEPTH),   NAMED(AGL_ACC_GREEN_DEPTH), NAMED(AGL_ACC_BLUE_DEPTH),
    NAMED(AGL_ACC_ALPHA_DEPTH), NAMED(AGL_DOUBLEBUFFER),    NAMED(AGL_STEREO),
    NAMED(AGL_AUX_BUFFERS),     NAMED(AGL_Z_DEPTH),         NAMED(AGL_STENCIL_DEPTH),
    NAMED(AGL_WINDOW_X),        NAMED(AGL_WINDOW_Y),        NAMED(AGL_RENDERMETHOD),
    NAMED(AGL_FULLSCREEN),      NAMED(AGL_WINDOWED),        NAMED(AGL_VIDEO_MEMORY_POLICY),
    NAMED(AGL_SAMPLE_BUFFERS),  NAMED(AGL_SAMPLES),         NAMED(AGL_FLOAT_COLOR),
    NAMED(AGL_FLOAT_Z),
};
constexpr Name agl_priorities[] = {NAMED(AGL_DONTCARE), NAMED(AGL_SUGGEST), NAMED(AGL_REQUIRE)};
// The options that are switches, whose value may be Allegro's TRUE.
constexpr int agl_switches[] = {AGL_DOUBLEBUFFER, AGL_STEREO,      AGL_RENDERMETHOD, AGL_FULLSCREEN,
                                AGL_WINDOWED,     AGL_FLOAT_COLOR, AGL_FLOAT_Z};
constexpr Name gfx_cards[] = {
    NAMED(GFX_TEXT),
    NAMED(GFX_AUTODETECT),
    NAMED(GFX_AUTODETECT_FULLSCREEN),
    NAMED(GFX_AUTODETECT_WINDOWED),
    NAMED(GFX_SAFE),
    NAMED(GFX_OPENGL),
    NAMED(GFX_OPENGL_WINDOWED),
    NAMED(GFX_OPENGL_FULLSCREEN),
};
constexpr Name joystick_types[] = {NAMED(JOY_TYPE_AUTODETECT), NAMED(JOY_TYPE_NONE)};
constexpr Name digi_drivers[] = {NAMED(DIGI_AUTODETECT), NAMED(DIGI_NONE)};
constexpr Name midi_drivers[] = {NAMED(MIDI_AUTODETECT), NAMED(MIDI_NONE)};
#undef NAMED

// A C string argument as the program writes it: quoted, or NULL.
std::string text_or_null(const char *text)
{
    return text ? "\"" + std::string(text) + "\"" : "NULL";
}

// The name of `value` in `names`, or the value in hex.
template <size_t N> std::string name_of(int value, const Name (&names)[N])
{
    for (const Name &n : names)
        if (n.value == value)
            return n.name;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%#x", static_cast<unsigned>(value));
    return hex;
}

// A set of options as the program writes it, "AGL_COLOR_DEPTH | AGL_Z_DEPTH",
// in the order of their bits, with any bits that are no option in hex.
std::string option_set(int value)
{
    std::string text;
    unsigned left = static_cast<unsigned>(value);
    for (const Name &n : agl_options)
        if (left & static_cast<unsigned>(n.value)) {
            text += (text.empty() ? "" : " | ") + std::string(n.name);
            left &= ~static_cast<unsigned>(n.value);
        }
    if (left || text.empty()) {
        char hex[16];
        std::snprintf(hex, sizeof hex, left ? "%#x" : "0", left);
        text += (text.empty() ? "" : " | ") + std::string(hex);
    }
    return text;
}

std::string option_value(int option, int value)
{
    if (option <= 0)
        return option_set(value);
    if (value == TRUE && std::find(std::begin(agl_switches), std::end(agl_switches), option) !=
                             std::end(agl_switches))
        return "TRUE";
    return std::to_string(value);
}

struct Fault {
    const char *kind = nullptr; // a signal's abbreviation, or "stack"
    long at_swap = 0;
    bool in_swap = false;
} fault;

// Runs off any stack: the bound is never met, and the volatile array keeps
// each call's frame real.
volatile long bottom = -1;
long recurse(long depth)
{
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth == bottom)
        return 0;
    return recurse(depth + 1) + frame[0];
}

void crash_now()
{
    if (log_file())
        std::fprintf(log_file(), "fault %ld\n", fixed_clock::real_monotonic_ns());
    const std::string kind = fault.kind;
    if (kind == "SEGV") {
        volatile int *null = nullptr;
        (void)*null;
    } else if (kind == "BUS") {
        std::FILE *empty = std::tmpfile();
        auto *page = static_cast<volatile char *>(
            mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(empty), 0));
        (void)*page;
    } else if (kind == "FPE") {
        // Both unknown, or the compiler turns the division into a compare.
        volatile int one = 1, zero = 0;
        volatile int quotient = one / zero;
        (void)quotient;
    } else if (kind == "ILL") {
        __builtin_trap();
    } else if (kind == "ABRT") {
        std::abort();
    } else if (kind == "QUIT") {
        raise(SIGQUIT);
    } else if (kind == "stack") {
        recurse(0);
    } else if (kind == "spin") {
        for (volatile bool forever = true; forever;) {
        }
    } else if (kind == "block") {
        for (;;)
            pause();
    }
}

void maybe_crash(long swap, bool in_swap)
{
    if (fault.kind && swap == fault.at_swap && in_swap == fault.in_swap)
        crash_now();
}

struct Key {
    const char *name;
    int index;
};
#define KEY(allegro, keysym) Key{#allegro, KEY_##allegro},
constexpr Key keys[] = {SCENE_KEYS(KEY)};
#undef KEY

// Whether the program's install_mouse() succeeded: only then do mouse_x,
// mouse_y and mouse_b follow the pointer.
std::atomic<bool> mouse_installed{false};

// Where mouse_x and mouse_y were as the probe stopped before a frame, before
// the test moved the pointer: a move is from there.
int pointer_x = 0, pointer_y = 0;

// Allegro's X11 mouse has two ways of following the pointer: warped, while
// the program reads mickeys, and direct, into which it falls about two
// seconds after, warping the X pointer to its own cursor as it does. A move
// that comes just then is undone by that warp, so where moves are played
// the mouse is kept warped throughout: mouse_x, mouse_y and the mickeys go
// as they would either way, but for the moment of that fall.
void keep_mouse_warped()
{
    using SetWarped = void (*)(int);
    static auto set_warped =
        reinterpret_cast<SetWarped>(dlsym(RTLD_DEFAULT, "_xwin_set_warped_mouse_mode"));
    if (mouse_installed && set_warped)
        set_warped(0);
}

// Whether each key or button of `expected`, "LEFT 1 MOUSE_LEFT 0", is down
// (1) or up (0) in key[] or mouse_b, and mouse_x and mouse_y have made its
// move ("MOVE 40,-10"); those that are not, or have no name here, go into
// `unseen`.
bool keys_seen(const char *expected, char *unseen, int size)
{
    keep_mouse_warped();
    std::string missing;
    const char *at = expected;
    char name[32];
    int down = 0, dy = 0, used = 0;
    while (std::sscanf(at, "%31s %d%n", name, &down, &used) == 2) {
        at += used;
        const bool move = std::strcmp(name, frame_hold::pointer_move) == 0;
        if (move && std::sscanf(at, ",%d%n", &dy, &used) == 1)
            at += used;
        const Key *found = std::find_if(std::begin(keys), std::end(keys), [&](const Key &k) {
            return std::strcmp(k.name, name) == 0;
        });
        const PointerButton *button =
            std::find_if(std::begin(pointer_buttons), std::end(pointer_buttons),
                         [&](const PointerButton &b) { return !std::strcmp(b.name, name); });
        if ((move || button != std::end(pointer_buttons)) && !mouse_installed) {
            missing += (missing.empty() ? "" : " ") + std::string(frame_hold::no_mouse);
        } else if (move) {
            const int x = pointer_x + down, y = pointer_y + dy;
            if (mouse_x != x || mouse_y != y)
                missing += (missing.empty() ? "" : " ") + std::string(frame_hold::pointer_move) +
                           ":" + std::to_string(x) + "," + std::to_string(y) +
                           ":SAW:" + std::to_string(mouse_x) + "," + std::to_string(mouse_y);
        } else if (button != std::end(pointer_buttons)) {
            if (((mouse_b & button->bit) != 0) != (down != 0))
                missing += (missing.empty() ? "" : " ") + std::string(name);
        } else if (found == std::end(keys) || (key[found->index] != 0) != (down != 0)) {
            missing += (missing.empty() ? "" : " ") + std::string(name);
        }
    }
    std::snprintf(unseen, static_cast<size_t>(size), "%s", missing.c_str());
    return missing.empty();
}

bool recording_keys()
{
    static const bool on = std::getenv("SCENE_PROBE_RECORD_KEYS") != nullptr;
    return on;
}

// Writes what key[] shows before frame `frame` is drawn, where it differs
// from what it showed before the last.
void record_keys(long frame)
{
    static std::FILE *file = [] {
        std::FILE *f = open_named_by("SCENE_PROBE_RECORD_KEYS");
        if (f)
            std::fprintf(f, "// Keys by frame, as scene saw them before each frame was drawn.\n");
        return f;
    }();
    static char was[sizeof keys / sizeof keys[0]] = {};
    static int was_b = 0, was_x = 0, was_y = 0;
    static bool pointer_known = false;
    if (!file)
        return;
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i) {
        const char now = key[keys[i].index] != 0;
        if (now != was[i])
            std::fprintf(file, "%ld %s %s\n", frame, now ? "down" : "up", keys[i].name);
        was[i] = now;
    }
    if (!mouse_installed)
        return;
    // Where the pointer starts is no move.
    const int x = mouse_x, y = mouse_y, b = mouse_b;
    if (pointer_known && (x != was_x || y != was_y))
        std::fprintf(file, "%ld move %d %d\n", frame, x - was_x, y - was_y);
    for (const PointerButton &button : pointer_buttons)
        if ((b & button.bit) != (was_b & button.bit))
            std::fprintf(file, "%ld %s %s\n", frame, b & button.bit ? "down" : "up", button.name);
    pointer_known = true;
    was_x = x, was_y = y, was_b = b;
}

struct AtExit {
    ~AtExit()
    {
        if (!log_file())
            return;
        std::fprintf(log_file(), "swaps %ld\n", swaps.load());
        std::fprintf(log_file(), "gl-errors %ld first %#x\n", checks.gl_errors, checks.first_error);
        std::fprintf(log_file(), "stack-depth-changes %ld first-at-swap %ld\n",
                     checks.depth_changes, checks.first_depth_change);
        std::fprintf(log_file(), "rss-kb %ld %ld %ld\n", checks.rss_at_1000, checks.rss_last,
                     checks.rss_max);
    }
} at_exit;

} // namespace

extern "C" {

int _install_allegro_version_check(int system_id, int *errno_ptr, int (*atexit_ptr)(void (*)()),
                                   int version)
{
    static auto real = next<decltype(&_install_allegro_version_check)>(__func__);
    if (const char *stop = std::getenv("SCENE_PROBE_STOP_BEFORE_INIT"); stop && *stop == '1')
        raise(SIGSTOP);
    int result = real(system_id, errno_ptr, atexit_ptr, version);
    LOG("allegro_init() = %d\n", result);
    if (const char *sig = std::getenv("SCENE_PROBE_RAISE_IN_INIT"))
        raise(std::atoi(sig));
    return result;
}

int install_allegro_gl()
{
    static auto real = next<decltype(&install_allegro_gl)>(__func__);
    int result = real();
    LOG("install_allegro_gl() = %d\n", result);
    return result;
}

void allegro_gl_clear_settings()
{
    static auto real = next<decltype(&allegro_gl_clear_settings)>(__func__);
    real();
    LOG("allegro_gl_clear_settings()\n");
}

void allegro_gl_set(int option, int value)
{
    static auto real = next<decltype(&allegro_gl_set)>(__func__);
    real(option, value);
    // Options are bits; the priorities (AGL_REQUIRE, ...) are not.
    const std::string name =
        option <= 0 ? name_of(option, agl_priorities) : name_of(option, agl_options);
    LOG("allegro_gl_set(%s, %s)\n", name.c_str(), option_value(option, value).c_str());
}

void set_color_depth(int depth)
{
    static auto real = next<decltype(&set_color_depth)>(__func__);
    real(depth);
    LOG("set_color_depth(%d)\n", depth);
}

int set_gfx_mode(int card, int w, int h, int v_w, int v_h)
{
    static auto real = next<decltype(&set_gfx_mode)>(__func__);
    int result = real(card, w, h, v_w, v_h);
    LOG("set_gfx_mode(%s, %d, %d, %d, %d) = %d\n", name_of(card, gfx_cards).c_str(), w, h, v_w, v_h,
        result);
    return result;
}

int install_keyboard()
{
    static auto real = next<decltype(&install_keyboard)>(__func__);
    const char *in = std::getenv("SCENE_PROBE_FAULT_IN");
    if (in && std::strcmp(in, "start") == 0 && from_program(__builtin_return_address(0))) {
        fault.kind = std::getenv("SCENE_PROBE_FAULT");
        if (fault.kind)
            crash_now();
    }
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
        mouse_installed = true;
    return result;
}

void install_keyboard_hooks(int (*keypressed)(), int (*readkey)())
{
    static auto real = next<decltype(&install_keyboard_hooks)>(__func__);
    real(keypressed, readkey);
    LOG("install_keyboard_hooks(%s, %s)\n", keypressed ? "FUNCTION" : "NULL",
        readkey ? "FUNCTION" : "NULL");
}

int install_joystick(int type)
{
    static auto real = next<decltype(&install_joystick)>(__func__);
    int result = real(type);
    LOG("install_joystick(%s) = %d\n", name_of(type, joystick_types).c_str(), result);
    return result;
}

int install_sound(int digi, int midi, const char *cfg_path)
{
    static auto real = next<decltype(&install_sound)>(__func__);
    int result = real(digi, midi, cfg_path);
    LOG("install_sound(%s, %s, %s) = %d\n", name_of(digi, digi_drivers).c_str(),
        name_of(midi, midi_drivers).c_str(), text_or_null(cfg_path).c_str(), result);
    return result;
}

int install_sound_input(int digi, int midi)
{
    static auto real = next<decltype(&install_sound_input)>(__func__);
    int result = real(digi, midi);
    LOG("install_sound_input(%s, %s) = %d\n", name_of(digi, digi_drivers).c_str(),
        name_of(midi, midi_drivers).c_str(), result);
    return result;
}

// The timer's callbacks: what a callback is, is the program's own.
int install_int(void (*proc)(), long speed)
{
    static auto real = next<decltype(&install_int)>(__func__);
    int result = real(proc, speed);
    LOG("install_int(FUNCTION, %ld) = %d\n", speed, result);
    return result;
}

int install_int_ex(void (*proc)(), long speed)
{
    static auto real = next<decltype(&install_int_ex)>(__func__);
    int result = real(proc, speed);
    LOG("install_int_ex(FUNCTION, %ld) = %d\n", speed, result);
    return result;
}

int install_param_int(void (*proc)(void *), void *param, long speed)
{
    static auto real = next<decltype(&install_param_int)>(__func__);
    int result = real(proc, param, speed);
    LOG("install_param_int(FUNCTION, %s, %ld) = %d\n", param ? "POINTER" : "NULL", speed, result);
    return result;
}

int install_param_int_ex(void (*proc)(void *), void *param, long speed)
{
    static auto real = next<decltype(&install_param_int_ex)>(__func__);
    int result = real(proc, param, speed);
    LOG("install_param_int_ex(FUNCTION, %s, %ld) = %d\n", param ? "POINTER" : "NULL", speed,
        result);
    return result;
}

int install_timer()
{
    static auto real = next<decltype(&install_timer)>(__func__);
    int result = real();
    LOG("install_timer() = %d\n", result);
    if (!from_program(__builtin_return_address(0)))
        return result;
    mark_trace();
    // The mode is set by now, so the context is current: this is the stack as
    // the loop finds it. Errors so far are the libraries' start-up, not ours.
    if (log_file())
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &checks.depth_before_loop);
    if (log_file() || report_gl_errors())
        while (gl_error() != GL_NO_ERROR) {
        }
    if (const char *at = std::getenv("SCENE_PROBE_ESC_AT_SWAP"))
        checks.esc_at_swap = std::atol(at);
    if (const char *mouse = std::getenv("SCENE_PROBE_INSTALL_MOUSE"); mouse && *mouse == '1')
        install_mouse();
    if (const char *down = std::getenv("SCENE_PROBE_ESC_DOWN"); down && *down == '1')
        key[KEY_ESC] = 1;
    if (const char *kind = std::getenv("SCENE_PROBE_FAULT")) {
        fault.kind = kind;
        const char *at = std::getenv("SCENE_PROBE_FAULT_AT_SWAP");
        fault.at_swap = at ? std::atol(at) : 1;
        const char *in = std::getenv("SCENE_PROBE_FAULT_IN");
        fault.in_swap = in && std::strcmp(in, "swap") == 0;
    }
    return result;
}

// The object stage's flush: the program's own frame code, outside the flip.
void glFlush()
{
    static auto real = next<decltype(&glFlush)>(__func__);
    static const bool prints = [] {
        const char *print = std::getenv("SCENE_PROBE_PRINTF");
        return print && *print == '1';
    }();
    if (prints) {
        std::printf("pass %ld\n", swaps + 1);
        std::fflush(stdout);
    }
    maybe_crash(swaps + 1, false);
    real();
}

// After the flip, which holds Allegro's lock on the display: only outside
// it can Allegro's input thread take keys from the server.
void allegro_gl_flip()
{
    static auto real = next<decltype(&allegro_gl_flip)>(__func__);
    real();
    const long next_frame = swaps + 1;
    if (frame_hold::keys_at(next_frame) || recording_keys())
        keep_mouse_warped();
    pointer_x = mouse_x, pointer_y = mouse_y;
    frame_hold::hold_for_keys(next_frame, keys_seen);
    record_keys(next_frame);
}

void glXSwapBuffers(Display *dpy, GLXDrawable drawable)
{
    static auto real = next<decltype(&glXSwapBuffers)>(__func__);
    long swap = ++swaps;
    if (log_file() || report_gl_errors()) {
        if (GLenum error = gl_error(); error != GL_NO_ERROR) {
            if (checks.gl_errors++ == 0) {
                checks.first_error = error;
                if (report_gl_errors())
                    std::fprintf(stderr, "scene probe: GL error %#x in frame %ld\n", error, swap);
            }
            while (gl_error() != GL_NO_ERROR) {
            }
        }
    }
    if (log_file()) {
        GLint depth = -1;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        if (depth != checks.depth_before_loop && checks.depth_changes++ == 0)
            checks.first_depth_change = swap;
    }
    maybe_crash(swap, true);
    real(dpy, drawable);
    // A test grabs the screen through a connection of its own once the first
    // frame is counted, or a held one: by then the server must have drawn it.
    if (swap == 1 || frame_hold::chosen(swap))
        XSync(dpy, False);
    presented::frame(swap);
    if (swap % 1000 == 0) {
        checks.rss_last = rss_kb();
        checks.rss_max = std::max(checks.rss_max, checks.rss_last);
        if (swap == 1000)
            checks.rss_at_1000 = checks.rss_last;
    }
    if (swap == checks.esc_at_swap)
        key[KEY_ESC] = 1;
}

} // extern "C"
