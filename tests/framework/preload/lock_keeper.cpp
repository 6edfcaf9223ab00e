// Preloaded into the harness's X servers and compositors: a display's lock
// file that names the harness's process (PREFIX_LOCK_HOLDER, its pid) stays
// when the server ends cleanly. The server removes its lock by name at
// shutdown, whoever the file names by then, and the number would be free to
// the next server started beside it while a client of the ended one may still
// connect there again. The harness puts its own pid in the lock before it
// ends a server, and removes the file itself.

#include "framework/variable.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

using Remove = int (*)(const char *);

// /tmp/.X<number>-lock, the only files X servers name their display by.
bool display_lock(const char *path)
{
    const char prefix[] = "/tmp/.X", suffix[] = "-lock";
    if (std::strncmp(path, prefix, sizeof prefix - 1) != 0)
        return false;
    const char *digits = path + sizeof prefix - 1, *end = digits;
    while (std::isdigit(static_cast<unsigned char>(*end)))
        ++end;
    return end != digits && std::strcmp(end, suffix) == 0;
}

bool held_by_harness(const char *path)
{
    const char *holder = std::getenv(HARNESS_VARIABLE("LOCK_HOLDER"));
    if (!holder || !*holder || !display_lock(path))
        return false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Ten digits, right-aligned, and a newline: the lock file's format.
    char pid[12] = {};
    const ssize_t got = read(fd, pid, sizeof pid - 1);
    close(fd);
    return got > 0 && std::atol(pid) == std::atol(holder);
}

Remove real(const char *name)
{
    return reinterpret_cast<Remove>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int unlink(const char *path)
{
    static const Remove real_unlink = real("unlink");
    return held_by_harness(path) ? 0 : real_unlink(path);
}

extern "C" int remove(const char *path)
{
    static const Remove real_remove = real("remove");
    return held_by_harness(path) ? 0 : real_remove(path);
}
