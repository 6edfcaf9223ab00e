// Where a stop of the process does not leave the desktop taken.

#include "nets.h"

void catch_job_stops() {}

void stop_if_asked() {}
