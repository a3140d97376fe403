// What the frame loop hands to the PSF window after each frame: the selected
// particle's fit window with its fitted Gaussian (surface display), or every
// trajectory point before the current frame (point display). Plain C++: no Qt.
#pragma once

#include <cstdint>
#include <vector>

namespace tracking {

class TrackStore;

// The model surface is sampled ten times finer than the data window while it fits
// this many values; larger windows are sampled more coarsely to stay within it.
constexpr int kPsfSurfaceCapacity = 250000;
constexpr int kPsfUpsampling = 10;

// Everything ShowGaussFitResults takes.
struct PsfSurface {
    std::vector<double> model;   // modelSide^2 values of a unit-height Gaussian, row by row
    std::vector<double> data;    // dataSide^2 normalised samples of the working frame
    int modelSide = 0;
    int dataSide = 0;
    double chi2 = 0.0;
    float fit[7] = {};           // z0, A, centre x, width x, centre y, width y, angle
    int frame = 0;
    float pixelSize = 0.f;
    float cxUm = 0.f, cyUm = 0.f;
    float angle = 0.f;
};

// Upsampling factor of the model surface for a data window of side n.
int PsfModelUpsampling(int n);

// Fills `out` from the trajectory's point at `frame`: the window of side 2 (side / 2) + 1
// around it, each sample v of the working frame (width x height, row-major) given as
// (v - minimum) / (maximum - minimum) (0 when the range is empty), and the unit Gaussian
// of the fitted widths and `angle` on the finer grid. False, leaving `out` alone, when the
// trajectory or frame is not in the store or the window does not lie inside the frame.
bool CollectPsfSurface(const TrackStore& store, int trajectory, int frame, int side, int minimum,
                       int maximum, float angle, const float* workingFrame, int width, int height,
                       float pixelSize, PsfSurface& out);

// The same without the model surface (`out.model` left empty, `out.modelSide` 0): what the
// frame gives, cheap to take at every frame. FillPsfModel adds the model later.
bool CollectPsfWindow(const TrackStore& store, int trajectory, int frame, int side, int minimum,
                      int maximum, float angle, const float* workingFrame, int width, int height,
                      float pixelSize, PsfSurface& out);

// The model surface of `s` from its data side, fitted widths and angle.
void FillPsfModel(PsfSurface& s);

// Writes the integer x, y and frame of every present point before `currentFrame`,
// trajectory by trajectory, into the three lists (each `capacity` entries): -1 before the
// first point and after every trajectory, -2 at the end; with nothing listed the single
// entry -2. A list that would not fit is cut so that it still ends with -2. Returns the
// number of entries written.
int CollectTrackPointLists(const TrackStore& store, int currentFrame, int32_t* xs, int32_t* ys,
                           int32_t* frames, int capacity);

} // namespace tracking
