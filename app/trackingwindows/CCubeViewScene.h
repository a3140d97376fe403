// The 3-D view's data and pictures without the window: the surface of a fit window
// with its fitted Gaussian, or the trajectories as lines in x, y and frame over the
// current frame. The pictures are sent vertex by vertex to a CubeSink (the view's
// OpenGL immediate mode, or a recorder in tests). Plain C++: no Qt.
#pragma once

#include "imagelib/CpTypes.h"

#include <cstdint>
#include <vector>

// Uniform deviate in (0, 1): multiplicative generator (16807, 2^31 - 1) behind a
// 32-entry shuffle table shared by all callers. A seed <= 0 restarts it.
float NextUniform(int* seed);
// One colour component of a palette index expanded to 8 bits (bits 1, 2 or 3; else 0).
int ComponentFromIndex(int index, int bits, int shift);

enum class CubePrimitive { Quads, QuadStrip, Points, Lines };

class CubeSink
{
public:
    virtual ~CubeSink() = default;
    virtual void Begin(CubePrimitive mode) = 0;
    virtual void Color(float r, float g, float b) = 0;
    virtual void Vertex(float x, float y, float z) = 0;
    virtual void End() = 0;
};

// How a picture is set up before its vertices: projection Ortho(-scale..scale in x and y,
// depth -1..1) when `ortho`, then rotation about x by `elevation` and about z by `azimuth`
// (degrees); polygons filled or drawn as outlines.
struct CubePictureSetup {
    bool ortho = false;
    float scale = 1.f;
    float elevation = 0.f, azimuth = 0.f;
    bool filled = true;
};

// The orthographic box a picture is drawn in: x from left to right, y from bottom to top,
// depth from nearZ to farZ (of the turned picture).
struct CubeBox {
    float left = -1.f, right = 1.f, bottom = -1.f, top = 1.f, nearZ = -1.f, farZ = 1.f;
};

// The box of a setup, widened where the turned picture would reach past it: the box of
// `ortho` (or -1..1 without it) is scaled by one factor until every vertex (x, y, z
// triples) lies inside, and its depth until no vertex is cut by the near or far plane. A
// picture that fits keeps its box: the zoom and the mirroring stay as they are.
// natural: the half width the picture is made for (1 for the surface, 0.5 for points).
CubeBox FitPictureBox(const CubePictureSetup& s, float natural, const std::vector<float>& xyz);

// A sink that keeps a picture to draw it later (after its box is known).
class CubeRecorder : public CubeSink
{
public:
    void Begin(CubePrimitive mode) override;
    void Color(float r, float g, float b) override;
    void Vertex(float x, float y, float z) override;
    void End() override;
    const std::vector<float>& Vertices() const { return m_xyz; }
    void Replay(CubeSink& sink) const;

private:
    enum class Op { Begin, Color, Vertex, End };
    struct Step { Op op; CubePrimitive mode; float a, b, c; };
    std::vector<Step> m_steps;
    std::vector<float> m_xyz;
};

constexpr int kTrackColourCount = 200;
constexpr float kCubeClearColour[4] = {0.f, 0.f, 0.576f, 1.f};

class CubeScene
{
public:
    CubeScene();
    virtual ~CubeScene() = default;

    // Set-up state (elevation -120, azimuth -20, surface mode, flags cleared) and one random
    // colour per trajectory index, seeded from `seed` (the view passes minus the time).
    void InitScene(int seed);
    void InitColorTables(int seed);

    // Any pointer may be null: that part is left unchanged.
    void SetSurfaceData(const double* model, const double* data, int modelSide, int dataSide,
                        const float* fit, const RGBQUAD* colours, float angle);
    void SetPointData(const float* frame, int width, int height, const int32_t* xs, const int32_t* ys,
                      const int32_t* frames, int count, const RGBQUAD* colours);
    void ToggleModelFlag();      // flips m_bModel; the grid side follows it
    void ToggleNormalizeFlag();

    // Dragging: the left button turns, the right one zooms. MouseMove returns true when
    // the picture changed.
    void MouseDown(int x, int y, bool zoom);
    bool MouseMove(int x, int y);
    void MouseUp(bool right);

    CubePictureSetup PictureSetup() const;
    // The vertices of the current picture (surface or points).
    void BuildPicture(CubeSink& sink);

    // Members, named as the window's.
    double* m_pHeights = nullptr;   // the height buffer of the current picture
    int m_nSide = 0;
    int m_nCapacity = 0;
    uint8_t m_bDragging = 0, m_bZoomDrag = 0;
    float m_fDx = 0.f, m_fDy = 0.f;
    int m_ptLastX = 0, m_ptLastY = 0;
    float m_fElevation = -120.f, m_fAzimuth = -20.f;
    float m_fScale = 1.f;
    uint8_t m_bGrid = 0, m_bModel = 0, m_bNormalize = 0;
    RGBQUAD m_pTrackColours[kTrackColourCount] = {};
    RGBQUAD m_pColours[256] = {};
    int m_nModelSide = 0, m_nDataSide = 0;
    double m_dCentreX = 0, m_dSigmaX = 0, m_dCentreY = 0, m_dSigmaY = 0;
    double m_dAngle = 0;
    int m_nPointCount = 0, m_nRows = 0, m_nCols = 0;
    int m_bSurfaceMode = 1;
    int m_bAnimate = 0;

    // Buffers; each grows to what its data needs and is never shrunk.
    std::vector<double> m_pData, m_pModel;
    std::vector<float> m_pGridX, m_pGridY;
    std::vector<float> m_pPointX, m_pPointY, m_pPointFrame;

private:
    void BuildSurface(CubeSink& sink);
    void BuildPoints(CubeSink& sink);
    // The grid cells of a rows x cols height field (normalised with lo, hi) at height
    // `lift` x the normalised value; cells with a corner outside 0..1 are skipped.
    void EmitCells(CubeSink& sink, const double* heights, int rows, int cols, double lo, double hi,
                   bool filled, float lift);
    void LutColour(CubeSink& sink, double v);
};
