// One frame of a multi-page TIFF stack into a float plane, through the image
// library: select the page, decode it, flip it upright, then take the 16-bit
// samples when the decoder kept them, the 8-bit palette indexes otherwise.
// Plain C++: no Qt.
#pragma once

#include <string>

class CpImage;

// Returns false when the page could not be decoded whole, is not of width x height, or is a
// colour page (the plane is then left as it was). libtiff's messages about a page that is
// refused are not shown: the caller reports the frame.
bool ReadTiffStackFrame(CpImage& stack, const std::string& path, int frame, int width, int height,
                        float* plane);
