// Finding and loading the program's own files in data/.

#include "data_files.h"
#include "executable_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

// The source tree's data/, compiled in for a build that runs where it is
// built; empty for one that is carried elsewhere (the Windows release).
static const char source_data_dir[] = SCENE_SOURCE_DATA_DIR;

static bool is_file(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string data_file(const std::string &name)
{
    const std::string beside = executable_dir() + "/data/" + name;
    if (is_file(beside) || !source_data_dir[0])
        return beside;
    const std::string source = std::string(source_data_dir) + "/" + name;
    return is_file(source) ? source : beside;
}

BITMAP *load_data_bitmap(const std::string &name)
{
    const std::string path = data_file(name);
    const char *reason = nullptr;
    BITMAP *bitmap = nullptr;
    struct stat status;
    // Allegro opens a directory and then blames a bad address; a missing file
    // gets its errno from Allegro too, but not every reason does.
    if (stat(path.c_str(), &status) != 0)
        reason = std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        reason = "not a file";
    else {
        errno = 0;
        bitmap = load_bitmap(path.c_str(), nullptr);
        if (!bitmap)
            reason = errno ? std::strerror(errno)
                           : "not a BMP, LBM, PCX or TGA picture that Allegro can read";
    }
    if (!bitmap)
        std::fprintf(stderr, "scene: cannot load %s: %s\n", path.c_str(), reason);
    return bitmap;
}
