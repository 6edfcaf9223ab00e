// The running executable's directory, as Windows gives it, whatever the
// characters of its name.

#include "executable_dir.h"

#include <windows.h>

#include <algorithm>
#include <vector>

std::string executable_dir()
{
    // A path may be longer than MAX_PATH; the call says so by filling the
    // buffer to the end.
    std::vector<wchar_t> path(MAX_PATH);
    DWORD length;
    while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) ==
           path.size())
        path.resize(path.size() * 2);
    while (length > 0 && path[length - 1] != L'\\' && path[length - 1] != L'/')
        --length;
    if (length == 0)
        return ".";
    const int dir_length = static_cast<int>(length - 1);
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, path.data(), dir_length, nullptr, 0, nullptr, nullptr);
    std::string dir(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path.data(), dir_length, dir.data(), size, nullptr, nullptr);
    return dir;
}

std::string native_path(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}
