// posix_executable_dir.cpp, win32_executable_dir.cpp: the directory that
// holds the running executable, for data_files.cpp, in Allegro's text format
// (UTF-8), which its loaders take. Apart from data_files.h, which brings
// Allegro's BITMAP, so that windows.h can be included beside it.
#pragma once

#include <string>

std::string executable_dir();
// `path`, its separators in the platform's own form: Allegro's loaders take
// '/' on Windows as well, but a line naming the file should read as Windows
// writes paths, not half in each.
std::string native_path(std::string path);
