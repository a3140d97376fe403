// Toolbar button faces from the vector drawings of res/: an icon that paints itself at
// every size and device pixel ratio, so the buttons stay sharp on high-density screens.
#pragma once

#include <QIcon>
#include <QImage>

// The face of a toolbar command; a null icon for a command without one.
QIcon ToolbarIcon(int commandId);
// The face painted on a transparent image of size x size pixels.
QImage RenderToolbarIcon(int commandId, int size);
