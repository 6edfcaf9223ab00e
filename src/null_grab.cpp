// Where the mode set itself says when the input is held elsewhere.

#include "safety.h"

const char *input_held_elsewhere()
{
    return nullptr;
}
