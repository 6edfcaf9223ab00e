// The desktop's mode on X11: read as scene starts, before anything switches
// it, and given back on the ways out, by the watcher or by scene itself.
#pragma once

#include <X11/Xlib.h>

// Reads the desktop's mode on `display`; false where no one can switch modes.
bool read_desktop_mode(Display *display);
bool desktop_mode_known();
// Switches `display` to the desktop's mode unless it is in it already; false
// if the server refused the switch or the mode was never known.
bool give_back_desktop_mode(Display *display);
// The same on a connection of scene's own, once the libraries have closed
// theirs; true where the server has gone, since no mode is left to give back.
bool give_back_desktop_mode_alone();
// "scene: could not give the desktop its 800x600 mode back\n", made at start.
const char *mode_not_back_line();
// For a connection that AllegroGL ends with: its switch to the server's first
// mode is refused where RandR made the screen smaller, which is no reason for
// Xlib to end scene; whatever else goes wrong still does.
void forgive_refused_mode_switch();
// For a stop of the process: remembers the mode `display` is in, and later
// switches back to it.
void remember_mode(Display *display);
void return_to_remembered_mode(Display *display);
