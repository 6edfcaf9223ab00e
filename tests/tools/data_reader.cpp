// Loads each picture named on its command line from the program's own files,
// as scene does (data_files.h), and prints "NAME WIDTHxHEIGHT"; ends with
// status 1 after the line that says why one cannot be loaded. For the tests of
// where scene finds data/ and how it says what it could not load.
//
//   scene-data-reader NAME...

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "data_files.h"

int main(int argc, char **argv)
{
    // No display: the pictures go into memory bitmaps.
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
        return 2;
    set_color_depth(32);
    for (int i = 1; i < argc; ++i) {
        BITMAP *picture = load_data_bitmap(argv[i]);
        if (!picture)
            return 1;
        std::printf("%s %dx%d\n", argv[i], picture->w, picture->h);
        destroy_bitmap(picture);
    }
    return 0;
}
END_OF_MAIN()
