// Real-to-integer conversion that is defined for every double. Plain C++.
#pragma once

// A real truncated toward zero into an int, saturated at the int range (0 for
// NaN): frames of floats may hold any value, and a plain conversion of an
// out-of-range value is undefined.
inline int SaturatedInt(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return int(v);
}
