#include "../tracking/Session.h"
#include <quadmath.h>
#include <queue>
