// A launcher may start scene with stdin, stdout or stderr closed. The next
// descriptor opened then takes its number: the X connection or the watcher's
// pipe would receive what is written to stdout or stderr, a failure line or a
// grown scene's printf, and be broken by it. So each closed one is opened on
// /dev/null before anything else is opened.

#include "nets.h"

#include <fcntl.h>
#include <unistd.h>

void open_standard_streams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd)
            return;
}
