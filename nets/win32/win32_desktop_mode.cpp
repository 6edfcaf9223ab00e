// The desktop's mode, read before the mode set and given back by scene
// itself. AllegroGL gives the display back with ChangeDisplaySettings(NULL,
// 0), which switches to the mode saved as the display's own, not to the one
// it was in. Under Wine 8 that saved mode can be scene's: Wine saves the
// current mode for a display that has none saved, and two of its processes
// renewing their list of displays at once (scene after its mode set, Wine's
// desktop on the switch it sees) can make the display a new one while scene
// is in its mode. On a busy machine the display then stayed in 640x480.

#include "win32_desktop_mode.h"
#include "nets.h"

#include <windows.h>

namespace
{

DEVMODEW desktop = {};
bool desktop_read = false;

bool same_mode(const DEVMODEW &a, const DEVMODEW &b)
{
    return a.dmPelsWidth == b.dmPelsWidth && a.dmPelsHeight == b.dmPelsHeight &&
           a.dmBitsPerPel == b.dmBitsPerPel && a.dmDisplayFrequency == b.dmDisplayFrequency;
}

} // namespace

void look_at_display()
{
    desktop.dmSize = sizeof desktop;
    desktop_read = EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &desktop);
}

void give_desktop_mode_back()
{
    if (!desktop_read) {
        ChangeDisplaySettingsW(nullptr, 0);
        return;
    }
    DEVMODEW now = {};
    now.dmSize = sizeof now;
    if (!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &now) || !same_mode(now, desktop))
        ChangeDisplaySettingsW(&desktop, 0);
}
