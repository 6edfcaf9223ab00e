// The running executable's directory, as Linux's /proc gives it; elsewhere,
// or with /proc not mounted, the working directory.

#include "executable_dir.h"

#include <climits>
#include <unistd.h>

std::string executable_dir()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length == static_cast<ssize_t>(sizeof path))
        return ".";
    const std::string executable(path, static_cast<std::size_t>(length));
    return executable.substr(0, executable.rfind('/'));
}
