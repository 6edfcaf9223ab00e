// What key[] shows of the keys: awaited and recorded.

#include "probe/key_state.h"

#include "probe/keys.h"
#include "probe/switches.h"

#include <allegro.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace
{

struct Key {
    const char *name;
    int index;
};
#define KEY(allegro, keysym) Key{#allegro, KEY_##allegro},
constexpr Key keys[] = {SCENE_KEYS(KEY)};
#undef KEY

} // namespace

namespace probe::key_state
{

// Whether each key of `expected`, "LEFT 1 SPACE 0", is down (1) or up (0) in
// key[]; those that are not, or have no name here, go into `unseen`.
bool seen(const char *expected, char *unseen, int size)
{
    std::string missing;
    const char *at = expected;
    char name[32];
    int down = 0, used = 0;
    while (std::sscanf(at, "%31s %d%n", name, &down, &used) == 2) {
        at += used;
        const Key *found = std::find_if(std::begin(keys), std::end(keys), [&](const Key &k) {
            return std::strcmp(k.name, name) == 0;
        });
        if (found == std::end(keys) || (key[found->index] != 0) != (down != 0))
            missing += (missing.empty() ? "" : " ") + std::string(name);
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
    if (!file)
        return;
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i) {
        const char now = key[keys[i].index] != 0;
        if (now != was[i])
            std::fprintf(file, "%ld %s %s\n", frame, now ? "down" : "up", keys[i].name);
        was[i] = now;
    }
}

} // namespace probe::key_state
