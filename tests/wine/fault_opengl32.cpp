// A stand-in for opengl32.dll, for the tests only. Put beside scene.exe, it is
// the one that Windows loads, since it looks in the program's folder first
// (Wine does when told to prefer it: WINEDLLOVERRIDES=opengl32=n,b). Every
// function but glFlush is the system's, by forwarding (opengl32.def); scene's
// frame code calls glFlush once a frame, and there it counts the frames and
// makes the chosen one crash in the chosen way:
//
//   SCENE_TEST_FAULT=KIND       access-violation, int-divide-by-zero,
//                               illegal-instruction, stack-overflow, abort,
//                               or unnamed-exception (0xE0051CE5)
//   SCENE_TEST_FAULT_FRAME=N    the frame that crashes, 1 if not set
//   SCENE_TEST_FAULT_LOG=FILE   written just before the crash: its time is
//                               the crash's
//
// Without SCENE_TEST_FAULT it changes nothing.

#include <cstdlib>
#include <cstring>

#include <windows.h>

namespace
{

using Flush = void(WINAPI *)();

Flush system_flush()
{
    static Flush flush = [] {
        wchar_t path[MAX_PATH];
        const UINT size = GetSystemDirectoryW(path, MAX_PATH);
        const wchar_t name[] = L"\\opengl32.dll";
        if (size == 0 || size + sizeof name / sizeof name[0] > MAX_PATH)
            std::abort();
        std::memcpy(path + size, name, sizeof name);
        HMODULE system = LoadLibraryW(path);
        if (!system)
            std::abort();
        return reinterpret_cast<Flush>(reinterpret_cast<void *>(GetProcAddress(system, "glFlush")));
    }();
    return flush;
}

void note_fault()
{
    static char path[MAX_PATH];
    const DWORD size = GetEnvironmentVariableA("SCENE_TEST_FAULT_LOG", path, sizeof path);
    if (size == 0 || size >= sizeof path)
        return;
    HANDLE log = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (log == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    WriteFile(log, "fault\n", 6, &written, nullptr);
    CloseHandle(log);
}

// An exception of no kind that Windows names.
constexpr DWORD unnamed_exception = 0xE0051CE5;

// A frame for each level, so that the recursion reaches the guard page.
int recurse(volatile int *depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(*depth);
    if (++*depth < 0)
        return 0;
    return recurse(depth) + frame[0];
}

void fault(const char *kind)
{
    note_fault();
    if (std::strcmp(kind, "access-violation") == 0) {
        volatile int *volatile nowhere = nullptr;
        *nowhere = 1;
    } else if (std::strcmp(kind, "int-divide-by-zero") == 0) {
        // Both volatile, or the compiler works 1 / x out without dividing.
        volatile int one = 1, zero = 0;
        volatile int quotient = one / zero;
        (void)quotient;
    } else if (std::strcmp(kind, "illegal-instruction") == 0) {
        __builtin_trap();
    } else if (std::strcmp(kind, "stack-overflow") == 0) {
        volatile int depth = 0;
        recurse(&depth);
    } else if (std::strcmp(kind, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(kind, "unnamed-exception") == 0) {
        RaiseException(unnamed_exception, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    }
}

} // namespace

extern "C" void WINAPI glFlush()
{
    static long frames = 0;
    static char kind[32];
    static long fault_frame = 0;
    if (frames == 0) {
        const DWORD size = GetEnvironmentVariableA("SCENE_TEST_FAULT", kind, sizeof kind);
        if (size == 0 || size >= sizeof kind)
            kind[0] = '\0';
        char frame[16];
        const DWORD frame_size =
            GetEnvironmentVariableA("SCENE_TEST_FAULT_FRAME", frame, sizeof frame);
        fault_frame = frame_size > 0 && frame_size < sizeof frame ? std::atol(frame) : 1;
    }
    if (++frames == fault_frame && kind[0])
        fault(kind);
    system_flush()();
}
