// Resolutions read from files: any value a file holds becomes a defined DPI within
// +-10,000,000, so that pixels per metre stay within their 32-bit field.
#pragma once

inline long ClampedDpi(double dpi)
{
    const double limit = 10000000.0;
    if (!(dpi == dpi))
        return 0;
    if (dpi > limit)
        return long(limit);
    if (dpi < -limit)
        return -long(limit);
    return long(dpi);
}
