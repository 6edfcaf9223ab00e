// The failed starts of scene on Linux and of scene.exe under Wine as one
// table: each case with the line each says, or none where it cannot meet it
// (a cookie, a held keyboard and such are X's alone, a 16-bit desktop is met
// only under Wine, where scene.exe needs 32-bit colour of its own), and the
// server each meets it on.
#pragma once

#include "fixture/headless.h"

#include <memory>
#include <ostream>
#include <vector>

struct Failure {
    const char *name;
    enum How {
        no_display,
        unreachable_display,
        silent_display,
        not_a_display_name,
        missing_cookie,
        wrong_cookie,
        no_mode_switch,
        no_640x480_mode,
        sixteen_bit_desktop,
        keyboard_held,
        pointer_held
    } how;
    // The lines name scene's mode as "{mode}" (with_scene_mode()).
    const char *linux_line;   // none: not a failure scene meets on Linux
    const char *windows_line; // none: not one scene.exe meets under Wine
};

inline void PrintTo(const Failure &failure, std::ostream *out)
{
    *out << failure.name;
}

// The server a case is met on, or none where there is none to meet.
inline std::unique_ptr<headless::Server> server_for(Failure::How how)
{
    using Kind = headless::Server::Kind;
    switch (how) {
    case Failure::no_display:
    case Failure::unreachable_display:
    case Failure::silent_display:
    case Failure::not_a_display_name:
        return nullptr;
    // mutter's XWayland takes only clients with its cookie.
    case Failure::missing_cookie:
    case Failure::wrong_cookie:
        return std::make_unique<headless::Server>(Kind::mutter_xwayland);
    case Failure::no_mode_switch:
        return std::make_unique<headless::Server>(Kind::xvfb);
    case Failure::no_640x480_mode:
        return std::make_unique<headless::Server>(Kind::dummy_xorg_no_640x480);
    case Failure::sixteen_bit_desktop:
        return std::make_unique<headless::Server>(Kind::dummy_xorg_16_bit);
    case Failure::keyboard_held:
    case Failure::pointer_held:
        break;
    }
    return std::make_unique<headless::Server>(Kind::dummy_xorg);
}

inline const std::vector<Failure> startup_failures = {
    {"NoDisplay", Failure::no_display,
     "scene: cannot initialise Allegro: no display or console it can use",
     "scene: cannot initialise Allegro: no display or console it can use"},
    {"UnreachableDisplay", Failure::unreachable_display,
     "scene: cannot open the display :N: no X server answers there", nullptr},
    // A socket that takes the connection and never answers it.
    {"SilentDisplay", Failure::silent_display,
     "scene: cannot open the display :N: the server there took the connection and did not "
     "answer within 10 s",
     nullptr},
    {"NotADisplayName", Failure::not_a_display_name,
     "scene: cannot open the display garbage: not a display name", nullptr},
    {"MissingCookie", Failure::missing_cookie,
     "scene: cannot open the display :N: the server refused access (wrong or missing cookie)",
     nullptr},
    {"WrongCookie", Failure::wrong_cookie,
     "scene: cannot open the display :N: the server refused access (wrong or missing cookie)",
     nullptr},
    // Wine offers Xvfb's one size alone.
    {"NoVideoModeSwitch", Failure::no_mode_switch,
     "scene: cannot set the {mode} fullscreen OpenGL mode: Unable to switch in GLX fullscreen",
     "scene: cannot set the {mode} fullscreen OpenGL mode: the display has no {mode} mode"},
    {"No640x480Mode", Failure::no_640x480_mode,
     "scene: cannot set the {mode} fullscreen OpenGL mode: the display has no such mode; it got "
     "1024x768",
     "scene: cannot set the {mode} fullscreen OpenGL mode: the display has no {mode} mode"},
    // Wine offers a 16-bit desktop's sizes in 8, 16 and 24-bit colour.
    {"SixteenBitDesktop", Failure::sixteen_bit_desktop, nullptr,
     "scene: cannot set the {mode} fullscreen OpenGL mode: the display has no {mode} mode in "
     "32-bit colour (the desktop is in 16-bit colour)"},
    {"KeyboardHeldByAnotherProgram", Failure::keyboard_held,
     "scene: cannot set the {mode} fullscreen OpenGL mode: another program holds the keyboard",
     nullptr},
    {"PointerHeldByAnotherProgram", Failure::pointer_held,
     "scene: cannot set the {mode} fullscreen OpenGL mode: another program holds the pointer",
     nullptr},
};

// The cases with a line in `line` (&Failure::linux_line or ::windows_line).
inline std::vector<Failure> startup_failures_with(const char *Failure::*line)
{
    std::vector<Failure> cases;
    for (const Failure &failure : startup_failures)
        if (failure.*line)
            cases.push_back(failure);
    return cases;
}
