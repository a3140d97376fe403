// Toolbar button faces from their vector drawings: an icon that paints itself at
// every size and device pixel ratio, so the buttons stay sharp on high-density screens.
#pragma once

#include "platform/IconShape.h"

#include <QIcon>
#include <QImage>

#include <vector>

// The icon of a face; a null icon for no face (nullptr).
QIcon ToolbarIcon(const std::vector<IconShape>* face);
// The face painted on a transparent image of size x size pixels (left transparent for
// no face).
QImage RenderToolbarIcon(const std::vector<IconShape>* face, int size);
