// The crash path on X11, as the other ways out meet it.
#pragma once

// Another thread, or an exit handler, that would end the process while a
// crash is on its way out waits here for the crash to end it.
void defer_to_crash();
