// Mapping of channel-2 points onto channel 1: see tracking/Alignment.h.
#pragma once

#include "tracking/Alignment.h"
