// The running executable's directory, as Windows gives it.

#include "executable_dir.h"

#include <windows.h>

#include <vector>

std::string executable_dir()
{
    // A path may be longer than MAX_PATH; the call says so by filling the
    // buffer to the end.
    std::vector<char> path(MAX_PATH);
    DWORD length;
    while ((length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()))) ==
           path.size())
        path.resize(path.size() * 2);
    if (length == 0)
        return ".";
    const std::string executable(path.data(), length);
    return executable.substr(0, executable.find_last_of("\\/"));
}
