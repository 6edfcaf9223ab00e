// The crash path on X11, as the frame watch meets it.
#pragma once

// The way out for a frame that never returns, taken on another thread: the
// desktop's mode back as after a crash, `line` said (without its newline),
// then the end with `status`. Nothing of the libraries', whose locks the
// frame may hold.
[[noreturn]] void end_stuck(const char *line, int status);
