// Geometry of the colour-scale pane: where a level (0..512) sits on the bar,
// which level a mouse height means, which markers a click picks, and which
// table entry each gradient line shows. Plain C++: no Qt.
#pragma once

#include <cstdint>

constexpr int kScaleMargin = 25;   // bar from y = 25 to H - 25
constexpr int kScaleInset = 20;    // bar from x = 20 to W - 20
constexpr int kPickTolerance = 15; // in level units

// True when a pane of client height h has a bar to draw and to pick on.
bool ScaleUsable(int h);
// y of level L: (h - 50) L / 512 + 25.
int LevelToY(int level, int h);
// Level at mouse y: ((y - 25) 512) / (h - 50), truncated toward zero; 0 when the
// pane has no usable bar.
int YToLevel(int y, int h);
// Table entry of gradient line i (0 at the top): 255 - i 255 / (h - 50).
int GradientEntry(int i, int h);

// Flags of the markers a click at (x, y) picks, in the document's order of
// m_bLevelSelected: first, second, fourth, third. Markers on the left (first,
// third) are picked left of the bar, those on the right (second, fourth) right of it.
void PickLevels(int x, int y, int w, int h, const int32_t levels[4], int picked[4]);
// Index into m_nLevel of flag k of m_bLevelSelected (order first, second, fourth, third).
int SelectedLevelIndex(int k);
