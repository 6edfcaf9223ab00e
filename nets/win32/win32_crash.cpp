// Crashes on Windows: an exception that nothing handles, or abort(). Left to
// the system, Windows shows its error dialog over a display still in the
// fullscreen mode, and Wine starts its debugger and waits for a click. Here
// the way out says in one line what ended scene, puts the desktop's mode back
// and ends the process with the exception's code as its status; in a console
// that would close with it, after a key (win32_console.cpp).
//
// A crash can strike while the libraries or the C runtime hold their locks,
// so the way out calls neither: its line goes straight to the standard error
// handle, and the mode is put back by a watcher thread made at start, which
// the crashed thread waits for only so long.
//
// A stack overflow runs the handler on what is left of the stack, which
// SetThreadStackGuarantee reserves for it. Wine 8 leaves only a page there
// whatever the guarantee, too little for the exception, and then ends the
// thread with no handler run: the watcher sees the main thread gone while
// the process lives on, which nothing else does, and ends scene itself.

#include "nets.h"
#include "win32_console.h"

#include <csignal>

#include <windows.h>

namespace
{

struct Exception {
    DWORD code;
    const char *line;
};
const Exception exceptions[] = {
    {EXCEPTION_ACCESS_VIOLATION, "scene: ended by EXCEPTION_ACCESS_VIOLATION\r\n"},
    {EXCEPTION_IN_PAGE_ERROR, "scene: ended by EXCEPTION_IN_PAGE_ERROR\r\n"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "scene: ended by EXCEPTION_DATATYPE_MISALIGNMENT\r\n"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "scene: ended by EXCEPTION_ARRAY_BOUNDS_EXCEEDED\r\n"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "scene: ended by EXCEPTION_INT_DIVIDE_BY_ZERO\r\n"},
    {EXCEPTION_INT_OVERFLOW, "scene: ended by EXCEPTION_INT_OVERFLOW\r\n"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "scene: ended by EXCEPTION_FLT_DIVIDE_BY_ZERO\r\n"},
    {EXCEPTION_FLT_INVALID_OPERATION, "scene: ended by EXCEPTION_FLT_INVALID_OPERATION\r\n"},
    {EXCEPTION_FLT_OVERFLOW, "scene: ended by EXCEPTION_FLT_OVERFLOW\r\n"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "scene: ended by EXCEPTION_ILLEGAL_INSTRUCTION\r\n"},
    {EXCEPTION_PRIV_INSTRUCTION, "scene: ended by EXCEPTION_PRIV_INSTRUCTION\r\n"},
    {EXCEPTION_STACK_OVERFLOW, "scene: ended by EXCEPTION_STACK_OVERFLOW\r\n"},
    {EXCEPTION_BREAKPOINT, "scene: ended by EXCEPTION_BREAKPOINT\r\n"},
    {EXCEPTION_NONCONTINUABLE_EXCEPTION, "scene: ended by EXCEPTION_NONCONTINUABLE_EXCEPTION\r\n"},
};
const char abort_line[] = "scene: ended by SIGABRT (aborted)\r\n";
// What the C runtime's own abort() ends with.
constexpr UINT abort_status = 3;

HANDLE crashed = nullptr;
HANDLE main_thread = nullptr;
HANDLE watcher = nullptr;

// A write that fails leaves nothing to do about it.
void write_error(const char *text, DWORD size)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, size, &written, nullptr);
}

DWORD length(const char *text)
{
    DWORD n = 0;
    while (text[n])
        ++n;
    return n;
}

// "scene: ended by EXCEPTION_...", or for a code without a name here
// "scene: ended by exception 0xC0000409", made without the C runtime.
void write_line_for(DWORD code)
{
    for (const Exception &e : exceptions)
        if (e.code == code) {
            write_error(e.line, length(e.line));
            return;
        }
    char line[] = "scene: ended by exception 0x00000000\r\n";
    char *digit = line + length("scene: ended by exception 0x") + 7;
    for (int i = 0; i < 8; ++i, code >>= 4)
        *digit-- = "0123456789ABCDEF"[code & 0xf];
    write_error(line, length(line));
}

// Whether this thread is the first to end scene; any other leaves it to that.
bool first_to_end()
{
    static volatile LONG ending = 0;
    return InterlockedExchange(&ending, 1) == 0;
}

[[noreturn]] void wait_for_the_end()
{
    for (;;)
        Sleep(INFINITE);
}

// Switches the display back to the mode saved as the desktop's.
void restore_mode()
{
    ChangeDisplaySettings(nullptr, 0);
}

// Waits from the start for a crash, or for the main thread to go without the
// process: either way the mode goes back. A process ended from outside
// (taskkill /f, its wineserver killed) loses its threads one by one, so this
// one may see the main thread go first; but it goes too within moments, while
// after a stack overflow the process lives on.
DWORD WINAPI watch(void *)
{
    constexpr DWORD end_from_outside_ms = 250;
    HANDLE ends[] = {crashed, main_thread};
    if (WaitForMultipleObjects(2, ends, FALSE, INFINITE) == WAIT_OBJECT_0 + 1 &&
        WaitForSingleObject(crashed, end_from_outside_ms) == WAIT_TIMEOUT && first_to_end()) {
        write_line_for(EXCEPTION_STACK_OVERFLOW);
        restore_mode();
        if (console_closes_with_scene()) {
            hide_own_windows();
            wait_for_a_key();
        }
        TerminateProcess(GetCurrentProcess(), EXCEPTION_STACK_OVERFLOW);
    }
    restore_mode();
    if (console_closes_with_scene())
        hide_own_windows();
    return 0;
}

[[noreturn]] void end(UINT status)
{
    // A display driver that does not answer must not keep scene from ending;
    // but on a busy machine the switch back can take seconds, and a crash
    // that went on without it would leave the mode switched.
    constexpr DWORD restore_limit_ms = 10000;
    if (watcher) {
        SetEvent(crashed);
        WaitForSingleObject(watcher, restore_limit_ms);
    } else {
        restore_mode();
    }
    if (console_closes_with_scene())
        wait_for_a_key();
    TerminateProcess(GetCurrentProcess(), status);
    wait_for_the_end();
}

LONG WINAPI on_exception(EXCEPTION_POINTERS *info)
{
    if (!first_to_end())
        wait_for_the_end();
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    write_line_for(code);
    end(code);
}

void on_abort(int)
{
    if (!first_to_end())
        wait_for_the_end();
    write_error(abort_line, length(abort_line));
    end(abort_status);
}

} // namespace

void start_crash_watch()
{
    // No error dialog, and no debugger, for what gets past the handler.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // A runaway recursion in the frame code ends on the stack's guard page:
    // the handler then runs on what this leaves of the stack.
    ULONG stack_for_handler = 64 * 1024;
    SetThreadStackGuarantee(&stack_for_handler);
    crashed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    main_thread = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
    if (crashed && main_thread)
        watcher = CreateThread(nullptr, 0, watch, nullptr, 0, nullptr);
    SetUnhandledExceptionFilter(on_exception);
}

void catch_crashes()
{
    std::signal(SIGABRT, on_abort);
}
