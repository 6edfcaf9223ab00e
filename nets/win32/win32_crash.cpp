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
#include "win32_desktop_mode.h"

#include <csignal>
#include <cstdlib>

#include <windows.h>

namespace
{

struct Exception {
    DWORD code;
    const char *line; // its start, before where it struck
};
const Exception exceptions[] = {
    {EXCEPTION_ACCESS_VIOLATION, "scene: ended by EXCEPTION_ACCESS_VIOLATION"},
    {EXCEPTION_IN_PAGE_ERROR, "scene: ended by EXCEPTION_IN_PAGE_ERROR"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "scene: ended by EXCEPTION_DATATYPE_MISALIGNMENT"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "scene: ended by EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "scene: ended by EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {EXCEPTION_INT_OVERFLOW, "scene: ended by EXCEPTION_INT_OVERFLOW"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "scene: ended by EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {EXCEPTION_FLT_INVALID_OPERATION, "scene: ended by EXCEPTION_FLT_INVALID_OPERATION"},
    {EXCEPTION_FLT_OVERFLOW, "scene: ended by EXCEPTION_FLT_OVERFLOW"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "scene: ended by EXCEPTION_ILLEGAL_INSTRUCTION"},
    {EXCEPTION_PRIV_INSTRUCTION, "scene: ended by EXCEPTION_PRIV_INSTRUCTION"},
    {EXCEPTION_STACK_OVERFLOW, "scene: ended by EXCEPTION_STACK_OVERFLOW"},
    {EXCEPTION_BREAKPOINT, "scene: ended by EXCEPTION_BREAKPOINT"},
    {EXCEPTION_NONCONTINUABLE_EXCEPTION, "scene: ended by EXCEPTION_NONCONTINUABLE_EXCEPTION"},
};
const char abort_line[] = "scene: ended by SIGABRT (aborted)\r\n";
const char newline[] = "\r\n";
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

// A line made up in a buffer of its own, without the C runtime.
struct Line {
    char text[192];
    DWORD size = 0;

    void add(const char *part)
    {
        while (*part && size < sizeof text - sizeof newline)
            text[size++] = *part++;
    }
    // At least `digits` of them, in the case of `set`.
    void add_hex(ULONG_PTR value, int digits, const char *set = "0123456789abcdef")
    {
        char hex[2 * sizeof value + 1] = {};
        int n = 0;
        for (ULONG_PTR rest = value; rest || n < digits; rest >>= 4)
            ++n;
        for (int i = n - 1; i >= 0; --i, value >>= 4)
            hex[i] = set[value & 0xf];
        add(hex);
    }
    void write()
    {
        add(newline);
        write_error(text, size);
    }
};

// The executable's base and file name, looked up at start: a crash may hold
// the loader's lock, which GetModuleFileName takes.
char exe_name[MAX_PATH] = "";
const void *exe_base = nullptr;

void note_exe()
{
    exe_base = GetModuleHandleW(nullptr);
    wchar_t path[MAX_PATH];
    const DWORD size = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (size == 0 || size == MAX_PATH)
        return;
    DWORD start = size;
    while (start > 0 && path[start - 1] != L'\\' && path[start - 1] != L'/')
        --start;
    const int written =
        WideCharToMultiByte(CP_UTF8, 0, path + start, static_cast<int>(size - start), exe_name,
                            sizeof exe_name - 1, nullptr, nullptr);
    exe_name[written > 0 ? written : 0] = '\0';
}

// The name a DLL gives itself in its export table, read from its image in
// memory; nullptr for an image without one.
const char *exported_name(const BYTE *base)
{
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return nullptr;
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT)
        return nullptr;
    const IMAGE_DATA_DIRECTORY &exports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (exports.VirtualAddress == 0 || exports.Size < sizeof(IMAGE_EXPORT_DIRECTORY))
        return nullptr;
    const auto *directory =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + exports.VirtualAddress);
    return directory->Name ? reinterpret_cast<const char *>(base + directory->Name) : nullptr;
}

// " at scene.exe+0x1a2b3": the module the address lies in and the offset
// into its image, which the symbols file turns into a line of source
// (docs/windows.md); " at 0x..." where no module holds it. VirtualQuery takes
// no lock that the crash may hold.
void add_place(Line &line, const void *address)
{
    MEMORY_BASIC_INFORMATION region;
    const char *module = nullptr;
    const auto *base = static_cast<const BYTE *>(nullptr);
    if (VirtualQuery(address, &region, sizeof region) == sizeof region &&
        region.Type == MEM_IMAGE && region.AllocationBase) {
        base = static_cast<const BYTE *>(region.AllocationBase);
        module = base == exe_base && exe_name[0] ? exe_name : exported_name(base);
    }
    line.add(" at ");
    if (module) {
        line.add(module);
        line.add("+0x");
        line.add_hex(reinterpret_cast<ULONG_PTR>(address) - reinterpret_cast<ULONG_PTR>(base), 1);
    } else {
        line.add("0x");
        line.add_hex(reinterpret_cast<ULONG_PTR>(address), 16);
    }
}

// "scene: ended by EXCEPTION_...", or for a code without a name here
// "scene: ended by exception 0xC0000409"; then where, when known.
void write_line_for(DWORD code, const void *address)
{
    Line line;
    const char *name = nullptr;
    for (const Exception &e : exceptions)
        if (e.code == code)
            name = e.line;
    if (name) {
        line.add(name);
    } else {
        line.add("scene: ended by exception 0x");
        line.add_hex(code, 8, "0123456789ABCDEF");
    }
    if (address)
        add_place(line, address);
    line.write();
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
        write_line_for(EXCEPTION_STACK_OVERFLOW, nullptr);
        give_desktop_mode_back();
        if (console_closes_with_scene()) {
            hide_own_windows();
            wait_for_a_key();
        }
        TerminateProcess(GetCurrentProcess(), EXCEPTION_STACK_OVERFLOW);
    }
    give_desktop_mode_back();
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
        give_desktop_mode_back();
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
    write_line_for(code, info->ExceptionRecord->ExceptionAddress);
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
    note_exe();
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
    // Registered before the libraries' own exit handlers, so it runs after them.
    std::atexit(give_desktop_mode_back);
}

void catch_crashes()
{
    std::signal(SIGABRT, on_abort);
}
