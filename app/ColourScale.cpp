// Colour-scale pane geometry.
#include "app/ColourScale.h"

#include <cstdlib>

// Converts between pane pixels and levels in 64-bit integer arithmetic, level 0 at the top of the
// bar and 512 at the bottom, and tests clicks in level units; a pane 50 pixels high or less has no
// bar.
bool ScaleUsable(int h) { return h - 2 * kScaleMargin > 0; }

int LevelToY(int level, int h)
{
    return int(int64_t(h - 2 * kScaleMargin) * level / 512 + kScaleMargin);
}

int YToLevel(int y, int h)
{
    if (!ScaleUsable(h))
        return 0;
    return int((int64_t(y) - kScaleMargin) * 512 / (h - 2 * kScaleMargin));
}

int GradientEntry(int i, int h)
{
    if (!ScaleUsable(h))
        return 0;
    return 255 - int(int64_t(i) * 255 / (h - 2 * kScaleMargin));
}

int SelectedLevelIndex(int k)
{
    // Flags 2 and 3 are crossed with the levels: flag 2 belongs to level 3.
    static const int kOrder[4] = {0, 1, 3, 2};
    return kOrder[k & 3];
}

void PickLevels(int x, int y, int w, int h, const int32_t levels[4], int picked[4])
{
    const int L = YToLevel(y, h);
    const bool leftSide = x < kScaleInset, rightSide = x > w - kScaleInset;
    // Strict at both ends: level 256 is picked from 242 to 270.
    auto near = [&](int level) { return int64_t(level) - kPickTolerance < L && L < int64_t(level) + kPickTolerance; };
    for (int k = 0; k < 4; ++k)
        picked[k] = 0;
    if (!ScaleUsable(h))
        return;
    if (leftSide && near(levels[0]))
        picked[0] = 1;
    if (rightSide && near(levels[1]))
        picked[1] = 1;
    if (leftSide && near(levels[2]))
        picked[3] = 1;
    if (rightSide && near(levels[3]))
        picked[2] = 1;
}
