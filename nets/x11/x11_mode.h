// The modes scene saves and gives back on X11: the desktop's, saved as scene
// starts, before anything switches it, and given back on the ways out, by the
// watcher or by scene itself; and scene's own, saved as a job-control stop
// lets go of the desktop, and given back when scene is continued.
#pragma once

#include <X11/Xlib.h>

enum class SavedMode { desktop, scene };
// Saves the mode `display` is in; false where no one can switch modes, or,
// for the desktop's, where its mode cannot be told.
bool save_mode(SavedMode which, Display *display);
// Switches `display` to the saved mode unless it is in it already; false if
// the server refused the switch or the mode was never saved.
bool give_back_mode(SavedMode which, Display *display);
bool desktop_mode_known();
// "scene: could not give the desktop its 800x600 mode back\n", made at start.
const char *mode_not_back_line();
// For a connection that AllegroGL ends with: its switch to the server's first
// mode is refused where RandR made the screen smaller, which is no reason for
// Xlib to end scene; whatever else goes wrong still does.
void forgive_refused_mode_switch();
