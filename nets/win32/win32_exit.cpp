// The end of scene.exe once main has returned: the C runtime's exit handlers
// (the libraries', and after them the desktop's mode given back), its
// streams flushed, and then the process ended there and then with main's
// status by TerminateProcess, as the crash path ends it, rather than by
// ExitProcess.
//
// Under Wine, ExitProcess unloads the DLLs, and then the Unix side of the
// process tears down the Unix libraries that Wine loaded (Mesa's, LLVM's,
// Xlib's). The wineserver takes the process for ended as soon as its Windows
// side is done, and kills whatever is left of it half a second later: on a
// busy machine that teardown took longer, and a shell saw scene.exe killed
// by SIGKILL rather than its status. Ended this way, no teardown is left to
// run; the system frees what the process held, on Windows too.

#include <cstdio>
#include <process.h>

#include <windows.h>

[[noreturn]] void exit_at_once(int status)
{
    _cexit();
    // Windows' C runtime flushes its streams in _cexit; Wine's does only as
    // its DLL is unloaded, which this end skips.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    // Should the system refuse that, the usual end.
    ExitProcess(static_cast<UINT>(status));
}
