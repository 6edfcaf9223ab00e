// The way out: what every path that ends scene by itself (a crash, a lost
// display, a frame that never returns, the last exit handler) and the watcher
// share. Safe in a signal handler, and built on nothing else of scene's.
#pragma once

#include <cstddef>

// Keeps scene's stderr as it is at start, for say(): the display's first
// opening reads what Xlib writes to fd 2, and a way out can be taken
// meanwhile.
void keep_stderr();
// On the way out, or to a watcher that may have gone: a write that fails
// leaves nothing to do about it.
void write_if_possible(int fd, const char *text, std::size_t size);
// A line, or part of one, on scene's stderr as it was at start.
void say(const char *text);
// The first thread to come here is the one that ends scene, and its story the
// one told; any other that would end it waits here for that end.
void take_the_way_out();
// An exit handler waits here for the end if a thread is on its way out.
void defer_to_the_way_out();
