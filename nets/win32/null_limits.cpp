// Where no limit of the system's is known to leave the libraries without a
// reason or hanging on their way out.

#include "nets.h"

const char *unexplained_failure()
{
    return nullptr;
}

const char *too_few_files_allowed()
{
    return nullptr;
}

void limit_exit_handlers() {}

void lift_exit_limit() {}
