// Where a frame that never returns is left to the system.

#include "nets.h"

void watch_frames() {}

void pass_came_round() {}
