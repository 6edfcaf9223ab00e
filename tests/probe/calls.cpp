// The start-up calls log, and the calls that only it takes over.

#include "probe/calls.h"

#include "probe/switches.h"

#include <alleggl.h>
#include <allegro.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

namespace probe::calls
{

// Takes over Allegro's and AllegroGL's set-up calls: each function in the extern "C" block has a
// library function's name, passes its arguments unchanged to the one that next finds, and then
// logs the call in the form of source text. The tables above that block, read through name_of,
// option_set and option_value, turn the plain ints back into the constants' names. The log's
// stream is opened at the first request for it and is the same one after that. A line is logged
// once the real call has returned, so it can hold the result, and lines follow the order of
// return.
std::FILE *file()
{
    static std::FILE *file = switches::open_file(switches::calls);
    return file;
}

} // namespace probe::calls

using probe::next;

namespace
{

// The libraries' names for the values of their calls.
struct Name {
    int value;
    const char *name;
};
// #value takes the argument as it is spelled, before macro expansion, so the text is the
// constant's name while the first member gets its number.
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
// Kept apart from the options because these are zero or negative, which is how option_value and
// allegro_gl_set tell the two kinds from each other.
constexpr Name agl_priorities[] = {NAMED(AGL_DONTCARE), NAMED(AGL_SUGGEST), NAMED(AGL_REQUIRE)};
// The options that are switches, whose value may be Allegro's TRUE.
constexpr int agl_switches[] = {AGL_DOUBLEBUFFER, AGL_STEREO,      AGL_RENDERMETHOD, AGL_FULLSCREEN,
                                AGL_WINDOWED,     AGL_FLOAT_COLOR, AGL_FLOAT_Z};
// Each kind of argument needs a table of its own, as the same number has other names elsewhere: 0
// is GFX_AUTODETECT here but DIGI_NONE among the sound drivers.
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
    // NULL is tested first because a std::string must not be built from a null pointer; the quotes
    // keep an empty path, "", apart from NULL.
    return text ? "\"" + std::string(text) + "\"" : "NULL";
}

// The name of `value` in `names`, or the value in hex.
template <size_t N> std::string name_of(int value, const Name (&names)[N])
{
    // Only an exact match counts, so two options joined in one value are given in hex here;
    // option_set is what takes a set apart.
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
    // Unsigned, so that clearing bits and printing the rest in hex do not depend on the sign.
    unsigned left = static_cast<unsigned>(value);
    for (const Name &n : agl_options)
        if (left & static_cast<unsigned>(n.value)) {
            text += (text.empty() ? "" : " | ") + std::string(n.name);
            // Each named bit is struck off, so what remains after the loop is what no option
            // accounts for.
            left &= ~static_cast<unsigned>(n.value);
        }
    // An empty set still needs a text: 0 matches no option and gives "0". A known option with an
    // unknown bit gives the name, " | " and that bit in hex.
    if (left || text.empty()) {
        char hex[16];
        std::snprintf(hex, sizeof hex, left ? "%#x" : "0", left);
        text += (text.empty() ? "" : " | ") + std::string(hex);
    }
    return text;
}

std::string option_value(int option, int value)
{
    // A priority's value is a set of options, so it is spelled out by name; the value of an option
    // proper is a number or a switch.
    if (option <= 0)
        return option_set(value);
    // Allegro's TRUE is -1, so AGL_DOUBLEBUFFER with -1 reads TRUE, but with 1 it reads 1. For an
    // option that is no switch, such as AGL_COLOR_DEPTH, -1 stays a number.
    if (value == TRUE && std::find(std::begin(agl_switches), std::end(agl_switches), option) !=
                             std::end(agl_switches))
        return "TRUE";
    return std::to_string(value);
}

} // namespace

extern "C" {

int install_allegro_gl()
{
    // Looked up at the first call and kept. __func__ is the symbol asked for, so this function's
    // name must stay exactly the library's; decltype takes the pointer's type from the declaration
    // in the library's header.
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

void install_keyboard_hooks(int (*keypressed)(), int (*readkey)())
{
    static auto real = next<decltype(&install_keyboard_hooks)>(__func__);
    real(keypressed, readkey);
    // An address would differ from run to run, so only whether a hook was given is logged.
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

// The speed is logged as passed, here in timer ticks where install_int takes milliseconds: 20 ms
// is 20 there, but MSEC_TO_TIMER(20), 23860, here.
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
    // The parameter's address is left out too, which keeps the line the same in every run.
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

} // extern "C"
