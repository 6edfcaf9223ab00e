// Where the mode set itself keeps a second scene off a display that has one.

#include "nets.h"

const char *display_claimed_elsewhere()
{
    return nullptr;
}
