// Why Windows would refuse the fullscreen mode, from the display's own list of
// modes read before the mode set: AllegroGL says only "Unable to find a
// suitable graphics driver", whether the display has no mode of that size or
// has it only in fewer colours (a 16-bit desktop, under Wine).

#include "nets.h"

#include <cstdio>

#include <windows.h>

const char *mode_not_listed(int width, int height, int colour_bits)
{
    static char reason[128];
    bool size_found = false;
    DEVMODEW mode = {};
    mode.dmSize = sizeof mode;
    for (DWORD i = 0; EnumDisplaySettingsW(nullptr, i, &mode); ++i) {
        if (static_cast<int>(mode.dmPelsWidth) != width ||
            static_cast<int>(mode.dmPelsHeight) != height)
            continue;
        if (static_cast<int>(mode.dmBitsPerPel) == colour_bits)
            return nullptr;
        size_found = true;
    }
    if (!size_found) {
        std::snprintf(reason, sizeof reason, "the display has no %dx%d mode", width, height);
        return reason;
    }
    int written =
        std::snprintf(reason, sizeof reason, "the display has no %dx%d mode in %d-bit colour",
                      width, height, colour_bits);
    if (EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) &&
        static_cast<int>(mode.dmBitsPerPel) != colour_bits)
        std::snprintf(reason + written, sizeof reason - written,
                      " (the desktop is in %d-bit colour)", static_cast<int>(mode.dmBitsPerPel));
    return reason;
}
