// What key[] and the mouse show: awaited and recorded.

#include "probe/key_state.h"

#include "framework/preload/hold.h"
#include "probe/keys.h"
#include "probe/switches.h"

#include <allegro.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace
{

namespace switches = probe::switches;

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

bool recording_keys()
{
    static const bool on = switches::value(switches::record_keys) != nullptr;
    return on;
}

} // namespace

namespace probe::key_state
{

void note_mouse_installed()
{
    mouse_installed = true;
}

void before_frame(long frame)
{
    if (frame_hold::keys_at(frame) || recording_keys())
        keep_mouse_warped();
    pointer_x = mouse_x, pointer_y = mouse_y;
}

// Whether each key or button of `expected`, "LEFT 1 MOUSE_LEFT 0", is down
// (1) or up (0) in key[] or mouse_b, and mouse_x and mouse_y have made its
// move ("MOVE 40,-10"); those that are not, or have no name here, go into
// `unseen`.
bool seen(const char *expected, char *unseen, int size)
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

// Writes what key[] shows before frame `frame` is drawn, where it differs
// from what it showed before the last.
void record(long frame)
{
    static std::FILE *file = [] {
        std::FILE *f = switches::open_file(switches::record_keys);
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

} // namespace probe::key_state
