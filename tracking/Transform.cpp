#include "tracking/Transform.h"

double TransformParams[20] = {};
int TransformFreeFlags[20] = {};
