// A Windows console sends Ctrl-C, Ctrl-Break and its closing as events to a
// thread of their own, and ends the process once a close event's handler
// returns. Each ends the loop as Esc does; for a close, this thread then waits
// for the loop's end, after which main's return ends the process.

#include "nets.h"

#include <csignal>

#include <windows.h>

static BOOL WINAPI on_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
        request_stop(SIGINT);
        return TRUE;
    case CTRL_BREAK_EVENT:
        request_stop(SIGBREAK);
        return TRUE;
    case CTRL_CLOSE_EVENT:
        request_stop(SIGTERM);
        Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

void watch_console()
{
    SetConsoleCtrlHandler(on_console_event, TRUE);
}
