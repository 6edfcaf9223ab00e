// Finding and loading the program's own files in data/.

#include "data_files.h"
#include "executable_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

// The source tree's data/, compiled in for a build that runs where it is
// built; empty for one that is carried elsewhere (the Windows release).
static const char source_data_dir[] = SCENE_SOURCE_DATA_DIR;

// Through Allegro, which takes the name as its loaders do.
static bool is_directory(const std::string &path)
{
    int attributes = 0;
    return file_exists(path.c_str(), FA_ALL, &attributes) && (attributes & FA_DIREC);
}

static bool is_file(const std::string &path)
{
    int attributes = 0;
    return file_exists(path.c_str(), FA_ALL, &attributes) && !(attributes & FA_DIREC);
}

// Where a package puts data/ (/usr/share/games/scene/data), compiled in for
// the package's build alone.
#ifdef SCENE_INSTALLED_DATA_DIR
static const char installed_data_dir[] = SCENE_INSTALLED_DATA_DIR;
#else
static const char installed_data_dir[] = "";
#endif

std::string data_file(const std::string &name)
{
    const std::string beside = native_path(executable_dir() + "/data/" + name);
    if (is_file(beside))
        return beside;
    if (installed_data_dir[0])
        return std::string(installed_data_dir) + "/" + name;
    if (!source_data_dir[0])
        return beside;
    const std::string source = std::string(source_data_dir) + "/" + name;
    return is_file(source) ? source : beside;
}

BITMAP *load_data_bitmap(const std::string &name)
{
    const std::string path = data_file(name);
    const char *reason = nullptr;
    BITMAP *bitmap = nullptr;
    // Allegro opens a directory and then blames a bad address. A file it
    // cannot open gets the system's errno, one that is not a picture none.
    if (is_directory(path))
        reason = "not a file";
    else {
        errno = 0;
        bitmap = load_bitmap(path.c_str(), nullptr);
        if (!bitmap)
            reason = errno ? std::strerror(errno)
                           : "not a BMP, LBM, PCX or TGA picture that Allegro can read";
    }
    if (!bitmap) {
        // Named in the bytes of the file name, where those are not UTF-8
        // (by the locale); Windows takes UTF-8 for them.
        std::vector<char> named(path.size() + 1);
        if (get_filename_encoding() == U_UNICODE)
            named.assign(path.c_str(), path.c_str() + path.size() + 1);
        else
            do_uconvert(path.c_str(), U_CURRENT, named.data(), get_filename_encoding(),
                        static_cast<int>(named.size()));
        std::fprintf(stderr, "scene: cannot load %s: %s\n", named.data(), reason);
    }
    return bitmap;
}
