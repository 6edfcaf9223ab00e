// Observing: what Allegro's key[] shows of the keys of probe/keys.h before
// each frame is drawn, awaited for the keys a test puts through XTest
// (framework/preload/hold.h) and recorded as a key script
// (switches::record_keys).
#pragma once

namespace probe::key_state
{

// Whether each key of `expected`, "LEFT 1 SPACE 0", is down (1) or up (0) in
// key[]; those that are not, or have no name here, go into `unseen`.
bool seen(const char *expected, char *unseen, int size);

// Writes what key[] shows before frame `frame` is drawn, where it differs
// from what it showed before the last.
void record(long frame);

} // namespace probe::key_state
