/*
 * Defines the single shared copy of the transform state; zero-initialised, so no term starts
 * selected.
 */
#include "tracking/Transform.h"

namespace tracking {

double TransformParams[20] = {};
int TransformFreeFlags[20] = {};

} // namespace tracking
