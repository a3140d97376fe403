// Painting a display image on a device context: at its natural size or
// stretched into a rectangle.
#pragma once

#include "platform/DeviceContext.h"

class CpImage;

// Draws `image` with its top left corner at (x, y), stretched to cx x cy pixels;
// a negative cx or cy keeps the natural width or height. Nothing for an image
// without a bitmap.
void DrawDisplayImage(pl::Dc& dc, const CpImage& image, int x, int y, int cx, int cy);
