// The environment variables that the harness reads are named with the prefix
// of the project that uses it, which its build gives as
// HARNESS_VARIABLE_PREFIX ("MYAPP_"): HARNESS_VARIABLE("FRAME_COUNT") is then
// MYAPP_FRAME_COUNT, so that a program's own variables and the harness's
// never meet, and the project's tests and scripts keep the names they know.
#pragma once

#ifndef HARNESS_VARIABLE_PREFIX
#error "the project's build names the harness's variables: define HARNESS_VARIABLE_PREFIX"
#endif

#define HARNESS_VARIABLE(name) HARNESS_VARIABLE_PREFIX name
