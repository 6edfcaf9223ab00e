// The way out's one latch and its writer. A way out can be taken by a signal
// handler while the libraries hold their locks: only async-signal-safe calls.

#include "posix_way_out.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Lock-free, so that a signal handler may take it.
static std::atomic<bool> on_the_way_out{false};
static_assert(std::atomic<bool>::is_always_lock_free);

static int report_fd = STDERR_FILENO;

void keep_stderr()
{
    const int kept = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (kept >= 0)
        report_fd = kept;
}

void write_if_possible(int fd, const char *text, std::size_t size)
{
    if (write(fd, text, size) < 0)
        return;
}

void say(const char *text)
{
    write_if_possible(report_fd, text, std::strlen(text));
}

[[noreturn]] static void wait_for_the_end()
{
    for (;;)
        pause();
}

void take_the_way_out()
{
    if (on_the_way_out.exchange(true))
        wait_for_the_end();
}

void defer_to_the_way_out()
{
    if (on_the_way_out)
        wait_for_the_end();
}
