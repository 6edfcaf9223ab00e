// For the tests only: saves WIDTHxHEIGHT as the display's own mode, the one
// that ChangeDisplaySettings(NULL, 0) switches back to, without switching the
// display to it. Wine 8 can leave scene's fullscreen mode saved there itself
// (docs/windows.md); this leaves it there on purpose.
//
//   saved-mode WIDTH HEIGHT   prints the saved mode as read back ("640x480")
//
// Status 0 when done; 2 for a wrong call, 1 when the display refuses, with
// the reason on stderr.

#include <cstdio>
#include <cstdlib>

#include <windows.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: saved-mode WIDTH HEIGHT\n");
        return 2;
    }
    // The desktop's mode but for its size, so that every field is one the
    // display has.
    DEVMODEW mode = {};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode)) {
        std::fprintf(stderr, "saved-mode: cannot read the display's mode\n");
        return 1;
    }
    mode.dmPelsWidth = std::strtoul(argv[1], nullptr, 10);
    mode.dmPelsHeight = std::strtoul(argv[2], nullptr, 10);
    const LONG result = ChangeDisplaySettingsExW(nullptr, &mode, nullptr,
                                                 CDS_UPDATEREGISTRY | CDS_NORESET, nullptr);
    if (result != DISP_CHANGE_SUCCESSFUL) {
        std::fprintf(stderr, "saved-mode: the display refused to save %sx%s (%ld)\n", argv[1],
                     argv[2], result);
        return 1;
    }
    DEVMODEW saved = {};
    saved.dmSize = sizeof saved;
    if (!EnumDisplaySettingsW(nullptr, ENUM_REGISTRY_SETTINGS, &saved)) {
        std::fprintf(stderr, "saved-mode: cannot read the saved mode back\n");
        return 1;
    }
    std::printf("%lux%lu\n", saved.dmPelsWidth, saved.dmPelsHeight);
    return 0;
}
