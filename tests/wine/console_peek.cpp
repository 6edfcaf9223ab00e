// For the tests only: a look into the console of another Windows program, as
// its user would have it before them, and a key typed there.
//
//   console-peek read NAME   prints the text of the console of the process
//                            running NAME (scene.exe), up to its cursor, a
//                            line wrapped at the console's width joined
//   console-peek key NAME    types a key (space) into that console
//   console-peek ctrl-c NAME types Ctrl-C there
//
// Status 0 when done; 2 for a wrong call, 3 when there is no such process,
// 4 when its console cannot be read or written, with the reason on stderr.

#include <cstdio>
#include <string>

#include <windows.h>

#include <tlhelp32.h>

namespace
{

DWORD find_process(const char *name)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (_stricmp(entry.szExeFile, name) == 0)
            found = entry.th32ProcessID;
    CloseHandle(snapshot);
    return found;
}

HANDLE open_console(const char *name)
{
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

int failed(const char *what)
{
    std::fprintf(stderr, "console-peek: %s (error %lu)\n", what, GetLastError());
    return 4;
}

int read_text(HANDLE out)
{
    const HANDLE console = open_console("CONOUT$");
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info))
        return failed("cannot read the console's screen buffer");
    std::string text, row(info.dwSize.X, ' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD got = 0;
        if (!ReadConsoleOutputCharacterA(console, &row[0], info.dwSize.X, COORD{0, y}, &got))
            return failed("cannot read a row of the console");
        const size_t end = row.find_last_not_of(' ', got ? got - 1 : 0);
        const size_t used = end == std::string::npos ? 0 : end + 1;
        text.append(row, 0, used);
        if (used < static_cast<size_t>(info.dwSize.X))
            text += '\n';
    }
    DWORD written;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return 0;
}

int type_key(bool ctrl_c)
{
    const HANDLE input = open_console("CONIN$");
    INPUT_RECORD press[2] = {};
    for (int i = 0; i < 2; ++i) {
        KEY_EVENT_RECORD &key = press[i].Event.KeyEvent;
        press[i].EventType = KEY_EVENT;
        key.bKeyDown = i == 0;
        key.wRepeatCount = 1;
        key.wVirtualKeyCode = ctrl_c ? 'C' : VK_SPACE;
        key.uChar.AsciiChar = ctrl_c ? '\x03' : ' ';
        key.dwControlKeyState = ctrl_c ? LEFT_CTRL_PRESSED : 0;
    }
    DWORD written;
    if (!WriteConsoleInputA(input, press, 2, &written))
        return failed("cannot type into the console");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string what = argc == 3 ? argv[1] : "";
    if (what != "read" && what != "key" && what != "ctrl-c") {
        std::fprintf(stderr, "usage: console-peek read|key|ctrl-c NAME\n");
        return 2;
    }
    // Its own output, whatever console it is attached to next.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const DWORD process = find_process(argv[2]);
    if (!process) {
        std::fprintf(stderr, "console-peek: no process runs %s\n", argv[2]);
        return 3;
    }
    FreeConsole();
    if (!AttachConsole(process))
        return failed("cannot attach to the program's console");
    return what == "read" ? read_text(out) : type_key(what == "ctrl-c");
}
