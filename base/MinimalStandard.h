// The minimal standard uniform generator of Park and Miller (multiplier 16807,
// modulus 2^31 - 1) evaluated by Schrage's method, and its 32-entry Bays-Durham
// shuffle. Every uniform deviate of the program comes from here; the fitter, the
// trajectory simulator and the 3-D view keep their own state and entry points.
// Plain C++.
#pragma once

#include <cstdint>

constexpr int kMinimalStandardTableSize = 32;

// One step s' = 16807 s mod (2^31 - 1), without overflow for any s in 0 .. 2^31 - 1.
int32_t MinimalStandardStep(int32_t seed);

// Shuffled uniform deviate in (0, 1) from the caller's state: the seed, the last
// output word and the 32-entry table. When the seed is 0 or below or the last
// output is 0, the generator restarts from the seed's negation (1 when that is
// below 1, reduced into 1 .. 2^31 - 2 otherwise): 40 steps, the last 32 filling
// the table from entry 31 down to 0, the last output = entry 0. Each call then
// steps the seed, takes the table entry of index last output / 2^26 as the new
// last output and puts the new seed in its place. Result: last output x 2^-31
// in single precision, at most 0.99999988.
float MinimalStandardShuffled(int32_t& seed, int32_t& last, int32_t (&table)[kMinimalStandardTableSize]);
