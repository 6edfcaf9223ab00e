// Where the mode set says itself why it failed, or takes another mode, which
// main looks for.

#include "safety.h"

const char *display_lacks_mode(int, int, int)
{
    return nullptr;
}
