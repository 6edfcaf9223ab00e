// Where the standard streams need no guard of scene's own.

#include "nets.h"

void open_standard_streams() {}
