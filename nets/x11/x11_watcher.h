// The watcher on X11: a process forked at start, with a connection of its
// own, that gives the desktop its mode back on scene's every way out.
#pragma once

// Once the desktop's mode is saved: without a mode to give back there is
// nothing to watch over, and no watcher.
void start_watcher();
// The watcher's answers.
constexpr char mode_back = 'b', mode_refused = 'f', display_gone = 'g';
// Asks the watcher to give the mode back and waits a short time for its
// answer; 0 where there is no watcher or it did not answer. Then the watcher
// is gone. Safe in a signal handler.
char ask_watcher();
// The watcher could not connect just after scene's own connection could, or
// saw the server go as it did. Safe in a signal handler.
bool display_gone_at_start();
// After the libraries' own teardown, as their last exit handler.
void give_back_after_end();
