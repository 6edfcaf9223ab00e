// Where scene makes no connection of its own to the display: nothing to
// watch, and Allegro's failure to start has no more to tell.

#include "nets.h"
#include "safety.h"

void watch_for_lost_display() {}

void look_at_display() {}

StartFailure why_allegro_failed()
{
    return {"initialise Allegro", "no display or console it can use"};
}
