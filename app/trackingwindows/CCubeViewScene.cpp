/*
 * Turns a fit-window surface or a set of trajectories into coloured vertices, and keeps the
 * angles, zoom and buffers behind them. SetSurfaceData and SetPointData copy their input and
 * select the mode, the mouse calls alter angles or scale, and BuildPicture emits the picture of
 * the current mode. To fit it on screen, a caller records the picture with CubeRecorder, gives the
 * vertices and PictureSetup to FitPictureBox, and replays the recording inside that box. Both
 * modes share the grid and data buffers, so the latest Set call decides what these hold.
 */
#include "app/trackingwindows/CCubeViewScene.h"

#include "base/MinimalStandard.h"

#include <algorithm>
#include <cmath>

namespace {

// The colour generator's shuffle table and last output, shared by all callers.
int32_t g_shuffle[kMinimalStandardTableSize];
// No lock guards this state, so calls to NextUniform belong on one thread.
int32_t g_lastOutput = 0;

// Adds zeroed elements and keeps the old ones. Growing may move the storage, which is why
// m_pHeights is taken afresh at each build.
template <typename T>
void GrowTo(std::vector<T>& v, size_t n)
{
    if (v.size() < n)
        v.resize(n, T());
}

} // namespace

float NextUniform(int* seed)
{
    return MinimalStandardShuffled(*seed, g_lastOutput, g_shuffle);
}

// Shifts the wanted bits down, masks them and looks up the level spread over 0..255. Index 180
// with 3 bits and shift 5: 180 >> 5 = 5, and three[5] = 182.
int ComponentFromIndex(int index, int bits, int shift)
{
    static const int one[2] = {0, 255};
    static const int two[4] = {0, 85, 170, 255};
    static const int three[8] = {0, 36, 73, 109, 146, 182, 219, 255};
    const int v = index >> shift;
    switch (bits) {
    case 1: return one[v & 1];
    case 2: return two[v & 3];
    case 3: return three[v & 7];
    default: return 0;
    }
}

CubeScene::CubeScene() = default;

void CubeScene::InitScene(int seed)
{
    // With the capacity at zero, the next Set call that brings a non-empty grid counts as larger
    // than before and sets the starting scale. The buffers themselves keep their size.
    m_nSide = m_nCapacity = 0;
    m_fElevation = -120.f;
    m_fAzimuth = -20.f;
    m_bDragging = m_bZoomDrag = m_bGrid = m_bModel = m_bNormalize = 0;
    m_nModelSide = m_nDataSide = 0;
    m_bSurfaceMode = 1;
    InitColorTables(seed);
}

void CubeScene::InitColorTables(int seed)
{
    for (RGBQUAD& c : m_pTrackColours) {
        // The draws go red, blue, green; another order would give other colours for the same seed.
        // Deviates stay below 1, so the truncated component reaches 254 at most.
        c.rgbRed = BYTE(int(NextUniform(&seed) * 255.0));
        c.rgbBlue = BYTE(int(NextUniform(&seed) * 255.0));
        c.rgbGreen = BYTE(int(NextUniform(&seed) * 255.0));
        c.rgbReserved = 0;
    }
}

void CubeScene::SetSurfaceData(const double* model, const double* data, int modelSide, int dataSide,
                               const float* fit, const RGBQUAD* colours, float angle)
{
    modelSide = std::max(modelSide, 0);
    dataSide = std::max(dataSide, 0);
    const int maxSide = std::max(modelSide, dataSide);
    const int side = m_bModel ? modelSide : dataSide;
    m_nModelSide = modelSide;
    m_nDataSide = dataSide;
    const size_t nodes = size_t(maxSide) * size_t(maxSide);
    // m_nCapacity is the largest node count so far. The scale restarts only when a picture exceeds
    // it, so a refresh of the same size keeps the user's zoom.
    if (size_t(m_nCapacity) < nodes) {
        m_nCapacity = int(nodes);
        m_fScale = -2.0f;
    }
    // Each buffer on its own: the point picture may have grown some of them only.
    GrowTo(m_pGridX, nodes);
    GrowTo(m_pGridY, nodes);
    GrowTo(m_pModel, nodes);
    GrowTo(m_pData, nodes);
    m_nSide = side;
    if (colours)
        std::copy(colours, colours + 256, m_pColours);
    // The model is a unit shape: fit[0] is added as offset and fit[1] multiplies it. With fit[0] =
    // 0.2 and fit[1] = 0.5 a model value of 1 becomes 0.7.
    if (model && fit)
        for (size_t i = 0; i < size_t(modelSide) * size_t(modelSide); ++i)
            m_pModel[i] = fit[0] + fit[1] * model[i];
    // Node positions run from -1 to 1. Side 5 gives h = 2 and columns at -1, -0.5, 0, 0.5, 1; side
    // 1 gives h = 0, and the single node is put at 0 instead of dividing by zero.
    const double h = (side - 1) / 2.0;
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            const size_t k = size_t(r) * side + c;
            m_pGridX[k] = h > 0 ? float((c - h) / h) : 0.f;
            m_pGridY[k] = h > 0 ? float((r - h) / h) : 0.f;
        }
    if (data)
        std::copy(data, data + size_t(dataSide) * size_t(dataSide), m_pData.begin());
    if (fit && data) {
        // Converts the fitted centre and widths from samples to grid units. A data side of 9 gives
        // hd = 4, so a centre of 4 becomes 0 and a width of 2 becomes 0.5. With one sample hd is 0
        // and the former values stay, though the angle is still taken over.
        const double hd = (dataSide - 1) / 2.0;
        if (hd > 0) {
            m_dCentreX = std::fabs(fit[2]) / hd - 1.0;
            m_dSigmaX = std::fabs(fit[3]) / hd;
            m_dCentreY = std::fabs(fit[4]) / hd - 1.0;
            m_dSigmaY = std::fabs(fit[5]) / hd;
        }
        m_dAngle = angle;
    }
    if (!m_bSurfaceMode)
        m_fScale = -1.5f;
    m_bSurfaceMode = 1;
}

void CubeScene::SetPointData(const float* frame, int width, int height, const int32_t* xs,
                             const int32_t* ys, const int32_t* frames, int count, const RGBQUAD* colours)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    // The three arrays belong together: if one is missing, there are no points at all.
    count = (xs && ys && frames) ? std::max(count, 0) : 0;
    m_nPointCount = count;
    m_nRows = height;
    m_nCols = width;
    const int m = std::max(height, width);
    GrowTo(m_pPointX, size_t(count));
    GrowTo(m_pPointY, size_t(count));
    GrowTo(m_pPointFrame, size_t(count));
    for (int i = 0; i < count; ++i) {
        // Real points are mirrored in x, for example x = 10 in a width of 100 becomes 89. Negative
        // values are markers that BuildPoints interprets, so they pass unchanged. An x must stay
        // below width, or its mirrored value would read as a marker.
        m_pPointX[i] = xs[i] >= 0 ? float(width - xs[i] - 1) : float(xs[i]);
        m_pPointY[i] = float(ys[i]);
        m_pPointFrame[i] = float(frames[i]);
    }
    if (colours)
        std::copy(colours, colours + 256, m_pColours);
    const size_t nodes = size_t(height) * size_t(width);
    if (size_t(m_nCapacity) < nodes) {
        m_nCapacity = int(nodes);
        m_fScale = -0.5f;
    }
    GrowTo(m_pData, nodes);
    GrowTo(m_pGridX, nodes);
    GrowTo(m_pGridY, nodes);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const size_t k = size_t(r) * width + c;
            // Dividing by the longer side keeps the image's proportions: 200 x 100 gives x from
            // -0.5 to 0.495 and y from -0.25 to 0.245.
            m_pGridX[k] = float((c - 0.5 * width) / m);
            m_pGridY[k] = float((r - 0.5 * height) / m);
            // The columns are reversed like the points' x, so the trajectories stay on their
            // particles. Without a frame the heights are zero.
            m_pData[k] = frame ? frame[size_t(r) * width + (width - 1 - c)] : 0.0;
        }
    if (m_bSurfaceMode)
        m_fScale = -0.5f;
    m_bSurfaceMode = 0;
}

void CubeScene::ToggleModelFlag()
{
    // The grid must match the side of the buffer now shown, so it is rebuilt through
    // SetSurfaceData; the null pointers leave heights, fit and colours alone. That call also
    // selects surface mode.
    m_bModel = !m_bModel;
    SetSurfaceData(nullptr, nullptr, m_nModelSide, m_nDataSide, nullptr, nullptr, 0.f);
}

void CubeScene::ToggleNormalizeFlag()
{
    m_bNormalize = !m_bNormalize;
}

void CubeScene::MouseDown(int x, int y, bool zoom)
{
    // The flag is only set here. A left press during a right drag therefore goes on zooming until
    // the right button is released.
    if (zoom)
        m_bZoomDrag = 1;
    m_fDx = m_fDy = 0.f;
    m_bDragging = 1;
    m_ptLastX = x;
    m_ptLastY = y;
}

bool CubeScene::MouseMove(int x, int y)
{
    if (!m_bDragging)
        return false;
    // Half a degree for each pixel moved.
    m_fDy = float(y - m_ptLastY) / 2.f;
    m_fDx = float(x - m_ptLastX) / 2.f;
    if (m_bZoomDrag) {
        // Both branches keep the sign of the scale, and the divisor is at least 1. They also undo
        // each other: 10 pixels down give m_fDy = 5 and a factor of 1.5, 10 pixels up in one step
        // divide by 1.5.
        if (m_fDy > 0)
            m_fScale = m_fScale * (1.f + 0.1f * m_fDy);
        else
            m_fScale = m_fScale / (1.f - 0.1f * m_fDy);
    } else {
        m_fElevation -= m_fDy;
        m_fAzimuth += m_fDx;
    }
    // Moves are relative to the previous one, so the anchor has to follow each event.
    m_ptLastX = x;
    m_ptLastY = y;
    return true;
}

void CubeScene::MouseUp(bool right)
{
    m_bDragging = 0;
    if (right)
        m_bZoomDrag = 0;
}

CubePictureSetup CubeScene::PictureSetup() const
{
    CubePictureSetup s;
    s.elevation = m_fElevation;
    s.azimuth = m_fAzimuth;
    if (m_bSurfaceMode) {
        s.ortho = false;
        s.filled = m_bGrid || m_bModel;
    } else {
        s.ortho = true;
        s.scale = m_fScale;
        s.filled = true;
    }
    return s;
}

void CubeScene::BuildPicture(CubeSink& sink)
{
    if (m_bSurfaceMode)
        BuildSurface(sink);
    else
        BuildPoints(sink);
}

void CubeScene::LutColour(CubeSink& sink, double v)
{
    // The clamp keeps the index inside the 256 colours; v = 0.5 picks entry 127.
    const int i = std::clamp(int(v * 255), 0, 255);
    const RGBQUAD& c = m_pColours[i];
    sink.Color(c.rgbRed / 255.f, c.rgbGreen / 255.f, c.rgbBlue / 255.f);
}

void CubeScene::EmitCells(CubeSink& sink, const double* heights, int rows, int cols, double lo, double hi,
                          bool filled, float lift)
{
    const double range = hi - lo;
    // A flat field has range 0, and 0/0 gives NaN. NaN fails both comparisons in inside(), so such
    // a field yields no cells and no wrong vertices.
    auto norm = [&](size_t k) { return (heights[k] - lo) / range; };
    auto inside = [](double v) { return v >= 0.0 && v <= 1.0; };
    if (filled)
        sink.Begin(CubePrimitive::Quads);
    for (int r = 0; r + 1 < rows; ++r) {
        if (!filled)
            sink.Begin(CubePrimitive::QuadStrip);
        for (int c = 0; c + 1 < cols; ++c) {
            const size_t k = size_t(r) * cols + c;
            // The corners go round the cell, which GL_QUADS needs; row-by-row order would give a
            // crossed shape. In outline mode a cell adds only its left edge, corners 0 and 1, and
            // the strip joins it to the next edge.
            const size_t corners[4] = {k, k + cols, k + cols + 1, k + 1};
            double v[4];
            bool ok = true;
            for (int q = 0; q < 4; ++q) {
                v[q] = norm(corners[q]);
                ok = ok && inside(v[q]);
            }
            if (!ok)
                continue;
            if (filled) {
                for (int q = 0; q < 4; ++q) {
                    LutColour(sink, v[q]);
                    sink.Vertex(m_pGridX[corners[q]], m_pGridY[corners[q]], float(lift * v[q]));
                }
            } else {
                sink.Color(0.9f, 0.9f, 1.0f);
                sink.Vertex(m_pGridX[corners[0]], m_pGridY[corners[0]], float(lift * v[0]));
                sink.Color(0.5f, 0.8f, 1.0f);
                sink.Vertex(m_pGridX[corners[1]], m_pGridY[corners[1]], float(lift * v[1]));
            }
        }
        if (!filled)
            sink.End();
    }
    if (filled)
        sink.End();
}

void CubeScene::BuildSurface(CubeSink& sink)
{
    std::vector<double>& buffer = m_bModel ? m_pModel : m_pData;
    m_pHeights = buffer.data();
    const int side = m_nSide;
    const size_t nodes = size_t(std::max(side, 0)) * size_t(std::max(side, 0));
    // Leaves before a Begin is sent, so the sink is not left with an open primitive.
    if (side <= 0 || buffer.size() < nodes || m_pGridX.size() < nodes)
        return;
    // The maximum starts at 0, so a wholly negative surface is scaled up to 0 and not to its own
    // peak: heights of -3 to -1 give lo = -3, hi = 0.
    double hi = 0.0, lo = 1e32;
    for (size_t k = 0; k < nodes; ++k) {
        hi = std::max(hi, m_pHeights[k]);
        lo = std::min(lo, m_pHeights[k]);
    }
    double drawLo = lo, drawHi = hi;
    float ellipseHeight = 0.75f;
    // Raw data is drawn on a fixed 0..1 scale, and EmitCells drops cells that leave it. The
    // ellipse height then comes from the data: lo = 0.1 and hi = 0.9 give 0.75. In the other cases
    // lo..hi is stretched to 0..1 and 0.75 stays.
    if (!m_bNormalize && !m_bModel) {
        drawLo = 0.0;
        drawHi = 1.0;
        ellipseHeight = float((hi + lo) * 0.75);
    }
    const bool filled = m_bGrid || m_bModel;
    if (side > 2)
        EmitCells(sink, m_pHeights, side, side, drawLo, drawHi, filled, 1.f);
    if (m_bModel)
        return;
    if (m_bGrid)
        sink.Color(1.f, 1.f, 1.f);
    else
        sink.Color(0.f, 1.f, 0.f);
    const double cx = std::trunc(m_dCentreX), cy = std::trunc(m_dCentreY);
    const double a = 1.4 * m_dSigmaX, b = 1.4 * m_dSigmaY, th = -m_dAngle;
    sink.Begin(CubePrimitive::Points);
    // The sine and cosine take t in radians, so the 361 points go round the ellipse about 57
    // times, one radian apart, and fill its outline without landing on each other.
    for (int t = 0; t <= 360; ++t) {
        const double x = cx + a * std::sin(t) * std::cos(th) - b * std::cos(t) * std::sin(th);
        const double y = cy + a * std::sin(t) * std::sin(th) + b * std::cos(t) * std::cos(th);
        sink.Vertex(float(x), float(y), ellipseHeight);
    }
    sink.End();
}

// Emits the frame as a low relief, at most 0.025 high, then the trajectories above it with the
// frame number as height. Points are read in array order, and negative x values act as markers
// between them.
void CubeScene::BuildPoints(CubeSink& sink)
{
    m_pHeights = m_pData.data();
    const int rows = m_nRows, cols = m_nCols;
    const size_t nodes = size_t(rows) * size_t(cols);
    if (nodes > 0 && m_pData.size() >= nodes) {
        double hi = 0.0, lo = 1e32;
        for (size_t k = 0; k < nodes; ++k) {
            hi = std::max(hi, m_pHeights[k]);
            lo = std::min(lo, m_pHeights[k]);
        }
        if (nodes > 2)
            EmitCells(sink, m_pHeights, rows, cols, lo, hi, true, 0.025f);
    }

    const int count = std::min<int>(m_nPointCount, int(m_pPointX.size()));
    // The frame range comes from real points only, since markers carry no position. With no real
    // point the span is negative and the division for vz is not reached.
    float zmin = 1e32f, zmax = -1e32f;
    for (int i = 0; i < count; ++i)
        if (m_pPointX[i] >= 0) {
            zmin = std::min(zmin, m_pPointFrame[i]);
            zmax = std::max(zmax, m_pPointFrame[i]);
        }
    const double m = std::max(rows, cols) > 0 ? double(std::max(rows, cols)) : 1.0;
    const float zspan = zmax - zmin;
    sink.Begin(CubePrimitive::Lines);
    bool hasPrevious = false;
    float px = 0, py = 0, pz = 0;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const float x = m_pPointX[i];
        // This marker is passed over without breaking the line: the next point is still joined to
        // the previous one. Other negative values end the trajectory.
        if (x == -2.f)
            continue;
        if (x < 0) {
            // A trajectory ends: the next point starts the next one, in the next colour.
            ++n;
            hasPrevious = false;
            continue;
        }
        const float vx = float((x - 0.5 * cols) / m);
        const float vy = float((m_pPointY[i] - 0.5 * rows) / m);
        // The latest frame lies at height 0 and the earliest at 0.5: with frames 10 to 30, frame
        // 20 gets 0.25. If all points share one frame, the height is 0.
        const float vz = zspan > 0 ? (zmax - m_pPointFrame[i]) * 0.5f / zspan : 0.f;
        // Separate lines need two vertices each, so a segment repeats the previous point. A
        // trajectory of a single point draws nothing.
        if (hasPrevious) {
            // Colours repeat after 200 trajectories: number 200 has the colour of number 0.
            const RGBQUAD& c = m_pTrackColours[n % kTrackColourCount];
            sink.Color(c.rgbRed / 255.f, c.rgbGreen / 255.f, c.rgbBlue / 255.f);
            sink.Vertex(px, py, pz);
            sink.Vertex(vx, vy, vz);
        }
        px = vx;
        py = vy;
        pz = vz;
        hasPrevious = true;
    }
    sink.End();
}

// Turns each vertex as paintGL will, takes the farthest reach, and widens the box if the picture
// would pass its natural width.
CubeBox FitPictureBox(const CubePictureSetup& s, float natural, const std::vector<float>& xyz)
{
    const double kPi = 3.14159265358979323846;
    const double e = s.elevation * kPi / 180.0, a = s.azimuth * kPi / 180.0;
    const double ce = std::cos(e), se = std::sin(e), ca = std::cos(a), sa = std::sin(a);
    // Rx(elevation) x Rz(azimuth): turned about z first, then about x.
    double reachXY = 0.0, reachZ = 0.0;
    for (size_t i = 0; i + 2 < xyz.size(); i += 3) {
        const double x = xyz[i], y = xyz[i + 1], z = xyz[i + 2];
        const double x1 = ca * x - sa * y, y1 = sa * x + ca * y;
        const double y2 = ce * y1 - se * z, z2 = se * y1 + ce * z;
        // One reach serves x and y, so the box stays square and the picture is not distorted.
        reachXY = std::max({reachXY, std::fabs(x1), std::fabs(y2)});
        reachZ = std::max(reachZ, std::fabs(z2));
    }
    // The half width may be negative, and widen is at least 1, so mirroring and zoom ratio
    // survive. Points with scale -0.5 and a reach of 0.6 give widen = 1.05 * 0.6 / 0.5 = 1.26,
    // hence right = -0.63 and left = 0.63.
    const float half = s.ortho ? s.scale : 1.f;
    // A little room so that the outermost lines are not drawn on the box's edge.
    const double widen = std::max(1.0, 1.05 * reachXY / double(natural));
    CubeBox box;
    box.right = float(half * widen);
    box.left = -box.right;
    box.top = box.right;
    box.bottom = -box.right;
    box.farZ = float(std::max(1.0, 1.05 * reachZ));
    box.nearZ = -box.farZ;
    return box;
}

void CubeRecorder::Begin(CubePrimitive mode) { m_steps.push_back({Op::Begin, mode, 0, 0, 0}); }
void CubeRecorder::Color(float r, float g, float b) { m_steps.push_back({Op::Color, {}, r, g, b}); }
// Stores the vertex twice: as a step, for replay in order among the colours, and as a bare triple
// for FitPictureBox.
void CubeRecorder::Vertex(float x, float y, float z)
{
    m_steps.push_back({Op::Vertex, {}, x, y, z});
    m_xyz.insert(m_xyz.end(), {x, y, z});
}
void CubeRecorder::End() { m_steps.push_back({Op::End, {}, 0, 0, 0}); }

void CubeRecorder::Replay(CubeSink& sink) const
{
    for (const Step& st : m_steps) {
        switch (st.op) {
        case Op::Begin: sink.Begin(st.mode); break;
        case Op::Color: sink.Color(st.a, st.b, st.c); break;
        case Op::Vertex: sink.Vertex(st.a, st.b, st.c); break;
        case Op::End: sink.End(); break;
        }
    }
}
