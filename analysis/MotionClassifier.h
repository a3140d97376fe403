// Motion classification of a trajectory, frame by frame: brownian, directed or confined.
// A window slides along the trajectory; the normalised mean-square-displacement curve of each
// window goes through the classification network; the scores of all windows are averaged
// over each frame, and runs of frames whose score beats a size-dependent threshold are
// marked. No Qt here.
#pragma once

#include <cstdint>

namespace analysis {

class CNeuralNet;
class CurveData;

// Motion classes, also the order of the network's outputs.
enum MotionClass : int { kMotionBrownian = 0, kMotionDirected = 1, kMotionConfined = 2 };

// Capacities of the result arrays: every trajectory of the particle list, and one entry past
// the last of 1024 frames (the classifier writes position n).
constexpr int kMotionMaxTracks = 210;
constexpr int kMotionMaxPositions = 1025;
constexpr int kMotionMaxFrames = 1024;

// Results, indexed by trajectory and by frame position in the trajectory (0 = first frame).
extern double NetOutputs[kMotionMaxTracks][kMotionMaxPositions][3];
extern double DirectedFrameFlags[kMotionMaxTracks][kMotionMaxPositions];
extern double ConfinedFrameFlags[kMotionMaxTracks][kMotionMaxPositions];
// Window length in frames of the last classification (31 before the first one).
extern int32_t MotionWindowLength;

// Largest gap (frames) bridged inside a run of marked frames.
constexpr int kMotionMaxBridgedGap = 3;

// Window length and input count for a network frame interval (100, 33 or 10 ms). Any other
// interval keeps the previous window length and 29 inputs.
void MotionWindowConfig(int networkMs, int& windowLength, int& inputCount);

// Input vector of the window of `windowLength` positions starting at x, y: value j is the
// mean squared displacement at lag j + 1 divided by the largest of them, for j < inputCount
// - 1; the last value is always 0. A window without motion gives all zeros. `input` receives
// inputCount values.
void MotionWindowInputs(const double* x, const double* y, int windowLength, int inputCount,
                        double* input);

// Score thresholds over the segment size s (5 .. 49): directed and confined.
float DirectedThreshold(int s);
float ConfinedThreshold(int s);

// One pass of the run selection over n marks (0 or 1): gaps of 1..3 unmarked frames between
// marked ones are filled, then runs of at most s frames are dropped.
void BridgeMarkGaps(unsigned char* mark, int n);
void DropShortRuns(unsigned char* mark, int n, int s);

// The run selection of one class over all segment sizes s from max(5, minSegmentSize) to 49:
// frames whose score is above both the size's threshold and the brownian score, gaps
// bridged, in runs of more than s frames; the union over the sizes goes into flags (1.0 or
// 0.0, n entries).
void SelectMotionRuns(const double* score, const double* brownian, float (*threshold)(int),
                      int n, int minSegmentSize, double* flags);

struct MotionSettings
{
    int networkMs = 100;     // the view's m_nNetworkMs
    int minSegmentSize = 5;  // the view's m_nMinSegmentSize
};

// True when the classification can run with these settings: the network of the configured
// frame interval exists, takes the window's input count and holds trained weights (from its
// weight file). Otherwise false, and the first refusal since the network's weights were last
// read says why through CNeuralNet::Message; later ones are silent.
bool MotionClassifierReady(const MotionSettings& settings);

// Classifies trajectory t from its n positions (pixels, frame by frame from its first frame,
// lost frames included). Writes rows t of NetOutputs, DirectedFrameFlags and
// ConfinedFrameFlags (other rows are kept) and the curve's segment classes (n + 1 entries,
// within its capacity). `unused` is not read. The network is the one of the configured frame
// interval (g_pNet100ms for 100 ms). Without a ready network (MotionClassifierReady) nothing
// is classified: rows t are cleared, the curve gets no segment class, and the result is
// false. t outside 0..209 does nothing (false); n is limited to 1024.
bool ClassifyMotion(const MotionSettings& settings, int n, const double* x, const double* y,
                    int unused, int t, CurveData* curve);

// Mean squared displacement of n positions (pixels; a negative x marks a lost frame) for
// every lag 1 .. n - 1, one more curve point marked valid per lag that had pairs, then the
// line fit of the first lags: FitPoints2to4 with the curve's "D 2-4" flag, else
// FitPoints1to4 with "D1-4". Returns the fit's D, 0.0 below 10 positions or without either
// flag. At most 3000 positions are used.
double TrackMsdFit(CurveData& curve, int n, const double* x, const double* y);

// 1 when the crossing point of the lines through the two segments lies strictly inside the
// integer parts of both segments' x and y ranges, else 0 (also for parallel lines).
int SegmentsIntersect(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4);

// Has no effect.
void CrossCorrelate16(const uint16_t* a, const uint16_t* b, int width, int height, int shift);

} // namespace analysis
