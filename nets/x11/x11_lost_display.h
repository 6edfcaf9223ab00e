// How scene's ways out on X11 speak, and the end for a lost display: safe in
// a signal handler, for the crash path and the watcher too.
#pragma once

#include <cstddef>

// On the way out, or to a watcher that may have gone: a write that fails
// leaves nothing to do about it.
void write_if_possible(int fd, const char *text, std::size_t size);
// A line, or part of one, on scene's stderr as it was at start.
void say(const char *text);
// With no display left there is nothing to give back: one line, status 1.
[[noreturn]] void end_on_lost_display();
