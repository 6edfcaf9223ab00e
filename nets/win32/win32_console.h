// What the Windows crash path takes from the console net (win32_console.cpp):
// the crash's line kept readable where its console would close with scene.
#pragma once

// Whether scene is alone on a console with a window showing, the line written
// there: the console a double-click opens, which closes with scene.
bool console_closes_with_scene();
// Hides scene's own windows (AllegroGL's fullscreen one), so that the console
// shows.
void hide_own_windows();
// A prompt, then a key waited for in the console; safe for a crashed thread:
// the console alone, no C runtime and no heap.
void wait_for_a_key();
