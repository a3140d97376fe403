// The stack most tests generate: quiet, well-separated particles with a good signal.
#pragma once

#include "tools/synth/SyntheticStack.h"

#include <cstdint>

inline synth::StackConfig QuietStack(int size, int frames, int particles, uint32_t seed = 7)
{
    synth::StackConfig c;
    c.width = c.height = size;
    c.frames = frames;
    c.particles = particles;
    c.margin = 12;
    c.minSeparation = 14;
    c.seed = seed;
    return c;
}
