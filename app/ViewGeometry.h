// Arithmetic of the image view: window points to image pixels and back at a
// zoom and scroll position, the zoom onto a selection, the centre kept by a zoom
// step, the first layout's frame size, the printed part of the image, the
// rectangle copy of a display image and the Gaussian weight table. Plain C++:
// no Qt.
#pragma once

#include "imagelib/CpTypes.h"

#include <cstdint>

class CpImage;

// Zoom factors and scroll position of the view.
struct ViewMapping {
    float zoomX = 1.0f;
    float zoomY = 1.0f;
    int scrollX = 0;
    int scrollY = 0;
};

// Window point to image pixel (truncated), with the x factor for both axes.
void ClientToImagePixel(const ViewMapping& m, int* x, int* y);
// Window point to float image position: (window + scroll) / zoom - 1.0.
void ClientToImagePosition(const ViewMapping& m, float* x, float* y);
// Float image position to window point: (image + 0.5) x zoom - scroll, each axis its factor.
void ImageToClientPosition(const ViewMapping& m, float* x, float* y);

// The x zoom that shows a selection `rectWidth` window pixels wide across an
// image `imageWidth` pixels wide shown at `oldZoom`: imageWidth x oldZoom / rectWidth.
// A selection of no width keeps the old zoom.
float SelectionZoom(int imageWidth, float oldZoom, int rectWidth);

// Scroll size of an image at a zoom: trunc(size x zoom), at least 0 and at most
// what a window can scroll.
int ZoomedSize(int size, float zoom);

// The image pixel under the middle of a window (client size wc x hc, scrolled by
// scrollX/Y, previous zoom prevZoom), times the new zoom: the scroll point to
// centre on after a zoom step.
void ZoomStepCentre(int scrollX, int scrollY, int wc, int hc, const float prevZoom[2], float zoomX,
                    int* cx, int* cy);

// Size wanted for the child frame at the first layout. Rectangles in screen
// pixels: the main window's client area, the main window and the child frame
// with its client size (cw x ch). Returns the new outer width and height.
struct LayoutInput {
    RECT mainClient;   // main window client rectangle (client coordinates)
    RECT mainWindow;   // main window rectangle (screen)
    RECT child;        // child frame rectangle (screen)
    int childClientWidth = 0;
    int childClientHeight = 0;
    int imageWidth = 0;
    int imageHeight = 0;
};
void FirstLayoutSize(const LayoutInput& in, int* width, int* height);

// Copies the rectangle left..right x top..bottom (image pixels, top-down, either
// order) of `source` into `dest` (a null dest crops `source` in place). The
// rectangle is first limited to the image. False, and nothing changed, without
// a bitmap or for an empty rectangle.
bool CopyImageRect(CpImage& source, int left, int top, int right, int bottom, CpImage* dest);

// The printed part: the image rectangle (left..right, top..bottom, image pixels,
// possibly reaching beyond the image) drawn into the page rectangle (0, 0,
// pageW, pageH). `clipped` receives the part inside the image and `target` the
// page rectangle it is drawn into; false when nothing of the image is in it.
bool PrintedPart(int left, int top, int right, int bottom, int imageWidth, int imageHeight,
                 int pageW, int pageH, RECT* clipped, RECT* target);

// Fills the (2n + 1)^2 Gaussian weight table (row by row) into `table` of
// `capacity` floats and returns the sum of the stored weights; a side that
// does not fit or n below 1 writes nothing and returns 0.
float BuildGaussianTable(int n, float* table, int capacity);

// MulDiv: a x b / c rounded to the nearest integer; -1 when c is 0.
int MulDivRound(int a, int b, int c);
