// The program's own files, kept in data/ (a folder beside src/ in the source
// tree): the build copies it beside scene, and the release beside scene.exe,
// so scene finds them wherever it is started from.
#pragma once

#include <allegro.h>

#include <string>

// The path of data/NAME beside the executable (in Windows' form on Windows);
// where there is none, in the Debian package's build where the package puts
// it (/usr/share/games/scene/data), in a build that runs where it is built the
// source tree's, if it has that file. In Allegro's text format (UTF-8), which
// its loaders take (load_bitmap, load_sample, pack_fopen).
std::string data_file(const std::string &name);

// data/NAME loaded as Allegro loads pictures (BMP, LBM, PCX or TGA, by the
// file's extension), in the current colour depth. When it cannot be, says so
// in one line on stderr, with the reason the system gave, and gives nullptr:
// `scene: cannot load /opt/scene/data/checker.bmp: No such file or directory`.
BITMAP *load_data_bitmap(const std::string &name);
