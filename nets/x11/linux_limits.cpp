// Under a process or thread limit (RLIMIT_NPROC) the libraries fail without a
// reason when they cannot start a thread, and Mesa, left without the threads
// it asked for, can wait for them for ever in the libraries' exit handlers.
// So an unexplained failure is checked against starting a thread, and the
// exit handlers get a time limit after which the process ends with the status
// it was ending with: the watcher, seeing scene gone, gives the mode back, and
// the server frees what scene's connection held. Under a limit on open files
// (RLIMIT_NOFILE) too low for the libraries, scene says so before they fail,
// some of them by crashing.

#include "nets.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

const char *unexplained_failure()
{
    static char reason[96];
    pthread_t thread;
    const int error = pthread_create(
        &thread, nullptr, [](void *) -> void * { return nullptr; }, nullptr);
    if (error == 0) {
        pthread_join(thread, nullptr);
        return nullptr;
    }
    std::snprintf(reason, sizeof reason, "cannot start a thread (%s)", std::strerror(error));
    return reason;
}

// The fewest files scene starts with, measured with Mesa's software driver:
// 9 on Xorg and under weston's XWayland (8 open while it runs, one more for a
// moment in the mode set), 8 under mutter's. With one too few, AllegroGL
// crashes in the mode set when the driver cannot open a file; a hardware
// driver opens its device besides.
const char *too_few_files_allowed()
{
    constexpr rlim_t needed = 9;
    static char reason[96];
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= needed)
        return nullptr;
    std::snprintf(
        reason, sizeof reason, "only %llu files may be open at once (RLIMIT_NOFILE); it needs %llu",
        static_cast<unsigned long long>(files.rlim_cur), static_cast<unsigned long long>(needed));
    return reason;
}

static volatile std::sig_atomic_t ending_status = 0;

void limit_exit_handlers()
{
    on_exit(
        [](int status, void *) {
            constexpr suseconds_t limit_us = 500000;
            ending_status = status;
            std::signal(SIGALRM, [](int) { _exit(ending_status); });
            itimerval once{};
            once.it_value.tv_usec = limit_us;
            setitimer(ITIMER_REAL, &once, nullptr);
        },
        nullptr);
}

void lift_exit_limit()
{
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
}
