// The running executable's directory, as Linux's /proc gives it; elsewhere,
// or with /proc not mounted, the working directory.

#include "executable_dir.h"

#include <allegro.h>

#include <climits>
#include <cstring>
#include <unistd.h>
#include <vector>

std::string executable_dir()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    path[length] = '\0';
    *std::strrchr(path, '/') = '\0';
    // The name's bytes are in the encoding Allegro takes file names in (by
    // the locale): UTF-8, or each byte a character of its own.
    std::vector<char> text(4 * sizeof path);
    do_uconvert(path, get_filename_encoding(), text.data(), U_CURRENT,
                static_cast<int>(text.size()));
    return text.data();
}

std::string native_path(std::string path)
{
    return path;
}
