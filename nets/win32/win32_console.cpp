// A Windows console sends Ctrl-C, Ctrl-Break and its closing as events to a
// thread of their own, and ends the process once a close event's handler
// returns. Each ends the loop as Esc does; for a close, this thread then waits
// for the loop's end, after which main's return ends the process.
//
// Started by a double-click, scene gets a console of its own, which closes
// with it, and a failure's or crash's line with it. There it waits for a key
// after the line, with a prompt: the line stays where it was written, with
// anything the program wrote before it, and the wait needs only the console,
// which a crashed process can still use, where a message box would need
// user32's full machinery, and a window of its own over the fullscreen one.

#include "win32_console.h"
#include "nets.h"
#include "win32_desktop_mode.h"

#include <csignal>

#include <windows.h>

#include <tlhelp32.h>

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

// The process that started scene, or 0 where it cannot be told.
static DWORD parent_process()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !parent;
         more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == GetCurrentProcessId())
            parent = entry.th32ParentProcessID;
    CloseHandle(snapshot);
    return parent;
}

// Whether scene started without a shell on its console: looked at then, and
// only the process that started it counts, since a program that attaches to
// the console to read it (a screen reader, say), whenever it comes, is not a
// shell that keeps it open. Where the parent cannot be told, any other process
// on the console counts.
static bool started_alone = false;

void watch_console()
{
    constexpr DWORD most = 64;
    DWORD processes[most];
    const DWORD count = GetConsoleProcessList(processes, most);
    const DWORD parent = parent_process();
    started_alone = count >= 1 && count <= most;
    for (DWORD i = 0; started_alone && i < count; ++i)
        if (processes[i] != GetCurrentProcessId() && (!parent || processes[i] == parent))
            started_alone = false;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

// Alone on a console whose window shows, with the line written there: a
// Command Prompt, PowerShell or a terminal shares its console (and keeps its
// window), a redirected stderr keeps the line in its file, and Wine's console
// for a Unix terminal has no window showing.
bool console_closes_with_scene()
{
    DWORD mode;
    const HWND window = GetConsoleWindow();
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) && started_alone && window &&
           IsWindowVisible(window);
}

void wait_for_a_key()
{
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    if (!GetConsoleMode(in, &mode))
        return;
    static const char prompt[] = "Press a key to close this window.\r\n";
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), prompt, sizeof prompt - 1, &written, nullptr);
    // Ctrl-C too is a key here, not a signal that nothing would answer now;
    // and keys pressed before the prompt are not the answer to it.
    SetConsoleMode(in, mode & ~ENABLE_PROCESSED_INPUT);
    FlushConsoleInputBuffer(in);
    INPUT_RECORD record;
    DWORD read;
    while (ReadConsoleInputW(in, &record, 1, &read))
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
            return;
}

static BOOL CALLBACK hide_if_own(HWND window, LPARAM)
{
    DWORD process;
    GetWindowThreadProcessId(window, &process);
    // Async: the window's thread may be the one that cannot answer.
    if (process == GetCurrentProcessId() && IsWindowVisible(window))
        ShowWindowAsync(window, SW_HIDE);
    return TRUE;
}

void hide_own_windows()
{
    EnumWindows(hide_if_own, 0);
}

void hold_closing_console()
{
    static bool kept = false;
    if (kept || !console_closes_with_scene())
        return;
    kept = true;
    // A failure after the mode set leaves the display switched, under the
    // fullscreen window, until the libraries' exit handlers run.
    give_desktop_mode_back();
    hide_own_windows();
    SetForegroundWindow(GetConsoleWindow());
    wait_for_a_key();
}

int keep_failure_readable(int status)
{
    if (status != 0 && !stop_signal_caught())
        keep_line_readable();
    return status;
}
