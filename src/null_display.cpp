// Where Allegro's failure to start has no more to tell.

#include "safety.h"

StartFailure why_allegro_failed()
{
    return {"initialise Allegro", "no display or console it can use"};
}
