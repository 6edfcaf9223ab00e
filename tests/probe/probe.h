// What the probe puts into a GL trace of the program, and what the tests look
// for there.
#pragma once

// The string marker at the end of the libraries' start-up: the program's own
// GL calls follow it.
constexpr char probe_trace_mark[] = "scene probe: start-up done";
