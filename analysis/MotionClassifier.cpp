/*
 * Decides for each frame of a trajectory whether its motion is Brownian, directed or confined.
 * ClassifyMotion slides a window along the positions, turns each window into normalised mean
 * square displacements, feeds them to a trained network and averages the scores per frame.
 * SelectMotionRuns then keeps only stretches that score high enough for their length. Scores and
 * flags go into global tables with one row per trajectory, and the classes go into the curve if
 * one is given. TrackMsdFit and SegmentsIntersect are independent helpers.
 */
#include "analysis/MotionClassifier.h"

#include "analysis/CurveData.h"
#include "analysis/NeuralNet.h"
#include "analysis/TrackAccess.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>

namespace analysis {

double NetOutputs[kMotionMaxTracks][kMotionMaxPositions][3];
double DirectedFrameFlags[kMotionMaxTracks][kMotionMaxPositions];
double ConfinedFrameFlags[kMotionMaxTracks][kMotionMaxPositions];
// ClassifyMotion overwrites this with the length it used, and a network setting without a length
// of its own falls back on it.
int32_t MotionWindowLength = 31;

namespace {

// These limits must cover the largest pair set in MotionWindowConfig, since the input buffer has a
// fixed size.
constexpr int kMaxWindow = 310;
constexpr int kMaxInputs = 290;
constexpr int kMinSize = 5;
constexpr int kMaxSize = 49;

CNeuralNet* NetworkFor(int networkMs)
{
    switch (networkMs) {
    case 33:
        return g_pNet33ms;
    case 10:
        return g_pNet10ms;
    default:
        return g_pNet100ms;
    }
}

// The cases must match those of NetworkFor, or the message would name the file of another network.
const char* WeightFileFor(int networkMs)
{
    switch (networkMs) {
    case 33:
        return "BPNN33ms.txt";
    case 10:
        return "BPNN10ms.txt";
    default:
        return "BPNN100ms.txt";
    }
}

// Said once when there is no network object at all (the program always makes them).
std::atomic<bool> s_noNetworkShown{false};

} // namespace

bool MotionClassifierReady(const MotionSettings& settings)
{
    int L = MotionWindowLength;
    int N = 29;
    MotionWindowConfig(settings.networkMs, L, N);
    CNeuralNet* net = NetworkFor(settings.networkMs);
    // The input layer must match the number of values MotionWindowInputs writes, and three outputs
    // are read per window. The null test comes first because the rest dereferences net.
    const bool shaped = net && net->LayerCount() >= 2 && net->LayerSize(0) == N &&
                        net->LayerSize(net->LayerCount() - 1) >= 3;
    if (shaped && net->IsTrained())
        return true;

    std::atomic<bool>& shown = net ? net->m_bNotTrainedShown : s_noNetworkShown;
    // exchange returns the old value, so only the first caller shows the message, even when
    // several threads arrive together. Each network has its own flag.
    if (!shown.exchange(true)) {
        CNeuralNet::Message(std::string("Motion classification not run: the network has no trained "
                                        "weights (") + WeightFileFor(settings.networkMs) +
                            " is missing or was refused). No trajectory is classified.");
    }
    return false;
}

// Tries each segment length s from 5 to 49 with the threshold for that length and flags a frame if
// any length accepts it. Longer runs can thus pass with a lower score than short ones.
void SelectMotionRuns(const double* score, const double* brownian, float (*threshold)(int),
                      int n, int minSegmentSize, double* flags)
{
    n = std::clamp(n, 0, kMotionMaxPositions);
    std::array<unsigned char, kMotionMaxPositions> mark{};
    std::array<unsigned char, kMotionMaxPositions> acc{};
    for (int s = kMinSize; s <= kMaxSize; ++s) {
        // Lengths below the user's minimum are not tried; a minimum above 49 leaves no length, so
        // nothing is flagged.
        if (minSegmentSize > s)
            continue;
        const double t = threshold(s);
        for (int f = 0; f < n; ++f)
            mark[f] = (score[f] > t && score[f] > brownian[f]) ? 1 : 0;
        // Bridging has to come before dropping: runs of 4 and 4 frames with a bridged gap of 1
        // form a run of 9, which survives s = 5, while each alone would be removed.
        BridgeMarkGaps(mark.data(), n);
        DropShortRuns(mark.data(), n, s);
        for (int f = 0; f < n; ++f)
            acc[f] = (acc[f] || mark[f]) ? 1 : 0;
    }
    for (int f = 0; f < n; ++f)
        flags[f] = acc[f] ? 1.0 : 0.0;
}

// An unknown setting leaves windowLength as the caller passed it, so callers must initialise it.
void MotionWindowConfig(int networkMs, int& windowLength, int& inputCount)
{
    switch (networkMs) {
    case 100:
        windowLength = 31;
        inputCount = 29;
        break;
    case 33:
        windowLength = 91;
        inputCount = 89;
        break;
    case 10:
        windowLength = 310;
        inputCount = 290;
        break;
    default:
        inputCount = 29;
        break;
    }
}

// Writes the mean square displacement of lag k to input[k - 1] and divides by the largest, which
// makes the inputs independent of scale. For steady motion of 1 per frame with 31 positions and 29
// inputs, lags 1 to 28 give 1, 4, 9 up to 784, so the first input is 1 / 784.
void MotionWindowInputs(const double* x, const double* y, int windowLength, int inputCount,
                        double* input)
{
    double maxMsd = 0.0;
    for (int j = 0; j < inputCount; ++j)
        input[j] = 0.0;
    // Lags 1 .. inputCount - 1 (always below the window length); the last input stays 0.
    for (int k = 1; k <= inputCount - 1 && k < windowLength; ++k) {
        double sum = 0.0;
        // Longer lags average fewer pairs: lag 28 in a window of 31 has only 3.
        const int pairs = windowLength - k;
        for (int j = 0; j < pairs; ++j) {
            const double dx = x[j + k] - x[j];
            const double dy = y[j + k] - y[j];
            sum += dx * dx + dy * dy;
        }
        input[k - 1] = sum / pairs;
        if (input[k - 1] > maxMsd)
            maxMsd = input[k - 1];
    }
    // A particle that does not move in the window: every displacement is 0, so are the inputs.
    if (maxMsd > 0.0)
        for (int j = 0; j < inputCount; ++j)
            input[j] /= maxMsd;
}

float DirectedThreshold(int s)
{
    const double v = static_cast<float>(s);
    return static_cast<float>(0.86447 - 0.013716 * v + 0.0015375 * v * v -
                              0.00012178 * v * v * v + 4.0786e-06 * v * v * v * v -
                              6.0773e-08 * v * v * v * v * v + 3.3743e-10 * v * v * v * v * v * v);
}

// Gives about 0.73 at s = 5 and 0.55 at s = 49. SelectMotionRuns asks for no length outside that
// range.
float ConfinedThreshold(int s)
{
    const double v = static_cast<float>(s);
    return static_cast<float>(0.72192 + 0.0069517 * v - 0.001534 * v * v +
                              6.3859e-05 * v * v * v - 1.0777e-06 * v * v * v * v +
                              6.6238e-09 * v * v * v * v * v);
}

void BridgeMarkGaps(unsigned char* mark, int n)
{
    int j = 0;
    while (j < n) {
        bool sawMarked = false;
        while (j < n && mark[j]) {
            ++j;
            sawMarked = true;
        }
        const int gapStart = j;
        int g = 0;
        // A gap that reaches the end of the data leaves j at n and is not filled, because no
        // marked frame closes it.
        while (j < n && !mark[j]) {
            ++j;
            ++g;
        }
        // The gap is closed by a marked frame; the closing frame itself is stepped over.
        if (j < n && g >= 1 && g <= kMotionMaxBridgedGap && (j + 1 < n || sawMarked))
            for (int k = gapStart; k < gapStart + g; ++k)
                mark[k] = 1;
        ++j;
    }
}

void DropShortRuns(unsigned char* mark, int n, int s)
{
    int j = 0;
    while (j < n) {
        int r = 0;
        while (j < n && mark[j]) {
            ++j;
            ++r;
        }
        // A run of exactly s frames is removed too, so at s = 5 a run needs at least 6 frames to
        // stay.
        if (r >= 1 && r <= s)
            for (int k = j - r; k < j; ++k)
                mark[k] = 0;
        ++j;
    }
}

bool ClassifyMotion(const MotionSettings& settings, int n, const double* x, const double* y,
                    int /*unused*/, int t, CurveData* curve)
{
    // Checked before anything is written, since t selects the rows of the global tables.
    if (t < 0 || t >= kMotionMaxTracks)
        return false;
    n = std::clamp(n, 0, kMotionMaxFrames);

    int L = MotionWindowLength;
    int N = 29;
    MotionWindowConfig(settings.networkMs, L, N);
    L = std::clamp(L, 2, kMaxWindow);
    MotionWindowLength = L;

    // Only this trajectory's rows are rebuilt: the rows of the other trajectories stay valid.
    std::memset(DirectedFrameFlags[t], 0, sizeof DirectedFrameFlags[t]);
    std::memset(ConfinedFrameFlags[t], 0, sizeof ConfinedFrameFlags[t]);
    std::memset(NetOutputs[t], 0, sizeof NetOutputs[t]);

    std::array<double, kMotionMaxPositions> sumB{}, sumD{}, sumC{};
    std::array<int, kMotionMaxPositions> windows{};
    std::array<double, kMotionMaxPositions> pb{}, pd{}, pc{};
    std::array<double, kMaxInputs> input{};

    // Without a trained network nothing is classified: the trajectory keeps no score, no mark
    // and no segment class, rather than classes made up by untrained weights.
    if (!MotionClassifierReady(settings)) {
        if (curve)
            curve->m_nClassCount = 0;
        return false;
    }
    CNeuralNet* net = NetworkFor(settings.networkMs);

    // With fewer than L positions no window fits: all scores stay 0, every frame ends up Brownian,
    // and the result is still true.
    for (int i = 0; i + L <= n; ++i) {
        MotionWindowInputs(x + i, y + i, L, N, input.data());
        net->FeedForward(input.data());
        const double b = net->GetOutput(kMotionBrownian);
        const double d = net->GetOutput(kMotionDirected);
        const double c = net->GetOutput(kMotionConfined);
        // The window's scores go to its central frames.
        const int first = i + L / 2 - L / 4;
        const int last = i + L / 2 + L / 4 - 1;
        for (int f = first; f <= last && f < kMotionMaxPositions; ++f) {
            sumB[f] += b;
            sumD[f] += d;
            sumC[f] += c;
            ++windows[f];
        }
    }

    // Mean scores, kept only where whole windows surround the frame.
    if (n >= L)
        for (int f = L / 2; f < n - L / 2 - 1; ++f)
            if (windows[f] > 0) {
                pb[f] = sumB[f] / windows[f];
                pd[f] = sumD[f] / windows[f];
                pc[f] = sumC[f] / windows[f];
            }

    SelectMotionRuns(pc.data(), pb.data(), ConfinedThreshold, n, settings.minSegmentSize, ConfinedFrameFlags[t]);
    SelectMotionRuns(pd.data(), pb.data(), DirectedThreshold, n, settings.minSegmentSize, DirectedFrameFlags[t]);

    if (curve)
        curve->m_nClassCount = 0;
    // The loop includes f == n, so the tables need room for one entry more than the largest n.
    for (int f = 0; f <= n; ++f) {
        int cls = kMotionBrownian;
        if (DirectedFrameFlags[t][f] == 1.0)
            cls = kMotionDirected;
        // Tested last, so confined wins for a frame that carries both flags.
        if (ConfinedFrameFlags[t][f] == 1.0)
            cls = kMotionConfined;
        if (curve && f < curve->GetCapacity()) {
            curve->m_pSegmentClass[f] = cls;
            ++curve->m_nClassCount;
        }
        NetOutputs[t][f][0] = pb[f];
        NetOutputs[t][f][1] = pd[f];
        NetOutputs[t][f][2] = pc[f];
    }
    return true;
}

namespace {

constexpr int kMsdFitMax = 3000;
double g_msdLag[kMsdFitMax + 1];
double g_msdValue[kMsdFitMax + 1];

} // namespace

// Fits the first lags of the mean square displacement over the whole trajectory, in the units of x
// and y. With 9 positions or fewer it returns 0 and leaves the curve untouched.
double TrackMsdFit(CurveData& curve, int n, const double* x, const double* y)
{
    if (n <= 9)
        return 0.0;
    n = std::min(n, kMsdFitMax);
    curve.m_nPoints = 0;
    g_msdLag[0] = 0.0;
    g_msdValue[0] = 0.0;
    for (int k = 1; k < n; ++k) {
        double mean = 0.0;
        const bool any = LagMeanSquare<float>(x, y, n, k, mean);
        // Here the index equals the lag, with the origin at element 0, unlike a layout that starts
        // at lag 1.
        g_msdLag[k] = k;
        g_msdValue[k] = mean;
        // Only lags that found a pair add a valid point, so the point count can be smaller than n
        // - 1.
        if (any && curve.m_nPoints < curve.GetCapacity())
            curve.m_pValid[curve.m_nPoints++] = 1;
    }
    // Tested first, so this fit wins when both flags are set. With neither flag the result is 0.
    if (curve.m_bD24)
        return curve.FitPoints2to4(g_msdLag, g_msdValue);
    if (curve.m_bD14)
        return curve.FitPoints1to4(g_msdLag, g_msdValue);
    return 0.0;
}

int SegmentsIntersect(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4)
{
    // Finds the crossing of the two infinite lines first and then tests it against both segments.
    // (0,0)-(4,4) and (0,4)-(4,0) give den = -32, a = 0 and b = -16, hence a crossing at (2, 2).
    const double den = static_cast<double>(x1 - x2) * (y3 - y4) - static_cast<double>(y1 - y2) * (x3 - x4);
    // Parallel lines have no single crossing, so segments lying on the same line also return 0.
    if (den == 0.0)
        return 0;
    const double a = static_cast<double>(x1) * y2 - static_cast<double>(y1) * x2;
    const double b = static_cast<double>(x3) * y4 - static_cast<double>(y3) * x4;
    const double cx = (a * (x3 - x4) - (x1 - x2) * b) / den;
    const double cy = (a * (y3 - y4) - (y1 - y2) * b) / den;
    auto inside = [](double v, float p, float q) {
        const int lo = static_cast<int>(std::min(p, q));
        const int hi = static_cast<int>(std::max(p, q));
        return v > lo && v < hi;
    };
    return (inside(cx, x1, x2) && inside(cx, x3, x4) && inside(cy, y1, y2) && inside(cy, y3, y4)) ? 1 : 0;
}

void CrossCorrelate16(const uint16_t*, const uint16_t*, int, int, int)
{
}

} // namespace analysis
