// Where the mode set itself says when the input is held elsewhere.

#include "nets.h"

const char *input_held_elsewhere()
{
    return nullptr;
}
