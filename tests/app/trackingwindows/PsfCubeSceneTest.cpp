// The 3-D view's pictures without a window: a recording sink receives what OpenGL would.
// Point mode (mirroring, separators, trajectory heights and colours), surface mode
// (cells, outline strips, the ellipse), the mouse turn and zoom, the mode switches and
// buffer growth between the two modes.
#include "app/trackingwindows/CCubeViewScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Vtx {
    float x, y, z, r, g, b;
};
struct Prim {
    CubePrimitive mode;
    std::vector<Vtx> v;
};

struct Recorder : CubeSink {
    std::vector<Prim> prims;
    float r = 0, g = 0, b = 0;
    void Begin(CubePrimitive m) override { prims.push_back({m, {}}); }
    void Color(float r_, float g_, float b_) override { r = r_, g = g_, b = b_; }
    void Vertex(float x, float y, float z) override { prims.back().v.push_back({x, y, z, r, g, b}); }
    void End() override {}
    std::vector<Vtx> All(CubePrimitive m) const
    {
        std::vector<Vtx> out;
        for (const Prim& p : prims)
            if (p.mode == m)
                out.insert(out.end(), p.v.begin(), p.v.end());
        return out;
    }
    int Count(CubePrimitive m) const
    {
        int n = 0;
        for (const Prim& p : prims)
            n += p.mode == m;
        return n;
    }
};

// Grey table: entry i is (i, i, i).
std::vector<RGBQUAD> Grey()
{
    std::vector<RGBQUAD> t(256);
    for (int i = 0; i < 256; ++i)
        t[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    return t;
}

struct Points {
    std::vector<int32_t> x, y, f;
    void Add(int xx, int yy, int ff)
    {
        x.push_back(xx);
        y.push_back(yy);
        f.push_back(ff);
    }
    void Mark(int m) { Add(m, m, m); }
};

TEST(CubeScenePoints, MirrorsColumnsAndDrawsEachTrajectoryInItsColour)
{
    CubeScene s;
    s.InitScene(-5);
    const int W = 4, H = 2;
    const std::vector<float> frame = {0, 1, 2, 3, 4, 5, 6, 7};
    // Trajectory A (frames 0..2), an empty one, trajectory B (frames 1..2).
    Points p;
    p.Mark(-1);
    p.Add(0, 0, 0);
    p.Add(1, 1, 1);
    p.Add(3, 1, 2);
    p.Mark(-1);
    p.Mark(-1);
    p.Add(2, 0, 1);
    p.Add(2, 1, 2);
    p.Mark(-1);
    p.Mark(-2);
    const auto lut = Grey();
    s.SetPointData(frame.data(), W, H, p.x.data(), p.y.data(), p.f.data(), int(p.x.size()), lut.data());
    EXPECT_EQ(s.m_bSurfaceMode, 0);
    EXPECT_FLOAT_EQ(s.m_fScale, -0.5f);
    // x = 0 becomes width - 1; separators are kept.
    EXPECT_FLOAT_EQ(s.m_pPointX[1], 3.f);
    EXPECT_FLOAT_EQ(s.m_pPointX[3], 0.f);
    EXPECT_FLOAT_EQ(s.m_pPointX[0], -1.f);
    EXPECT_FLOAT_EQ(s.m_pPointX[9], -2.f);
    // Image columns mirrored too: node (r 0, c 0) holds sample (0, W - 1).
    EXPECT_DOUBLE_EQ(s.m_pData[0], 3.0);
    EXPECT_DOUBLE_EQ(s.m_pData[4], 7.0);

    Recorder rec;
    s.BuildPicture(rec);
    const std::vector<Vtx> lines = rec.All(CubePrimitive::Lines);
    // A: two segments, B (after two separators): one segment.
    ASSERT_EQ(lines.size(), 6u);
    const double m = 4.0;
    // First segment from (x 3, y 0, frame 0) to (x 2, y 1, frame 1): newest frame 2 at
    // height 0, the oldest frame 0 at 0.5.
    EXPECT_FLOAT_EQ(lines[0].x, float((3 - 2) / m));
    EXPECT_FLOAT_EQ(lines[0].y, float((0 - 1) / m));
    EXPECT_FLOAT_EQ(lines[0].z, 0.5f);
    EXPECT_FLOAT_EQ(lines[1].z, 0.25f);
    EXPECT_FLOAT_EQ(lines[3].z, 0.f);
    // Colours: trajectory A takes colour 1, B (third trajectory) colour 3.
    const RGBQUAD a = s.m_pTrackColours[1], b = s.m_pTrackColours[3];
    EXPECT_FLOAT_EQ(lines[0].r, a.rgbRed / 255.f);
    EXPECT_FLOAT_EQ(lines[0].g, a.rgbGreen / 255.f);
    EXPECT_FLOAT_EQ(lines[4].b, b.rgbBlue / 255.f);
    EXPECT_FLOAT_EQ(lines[4].x, float((1 - 2) / m));

    // The frame as flat quads, 3 cells of a 4 x 2 grid, at 0.025 x the normalised value.
    const std::vector<Vtx> quads = rec.All(CubePrimitive::Quads);
    ASSERT_EQ(quads.size(), 12u);
    EXPECT_FLOAT_EQ(quads[0].z, 0.025f * 3.f / 7.f);
    EXPECT_FLOAT_EQ(quads[0].r, float(int(3.0 / 7.0 * 255)) / 255.f);
    const CubePictureSetup setup = s.PictureSetup();
    EXPECT_TRUE(setup.ortho);
    EXPECT_TRUE(setup.filled);
}

TEST(CubeSceneSurface, CellsOutlinesAndEllipse)
{
    struct Case {
        const char* name;
        int side;
        bool grid, normalize;
        int quads, strips, points;
    } cases[] = {
        {"side 2: ellipse only", 2, true, false, 0, 0, 361},
        {"side 3 filled", 3, true, false, 4 * 4, 0, 361},
        {"side 3 outline", 3, false, false, 0, 2, 361},
        {"side 4 normalised", 4, true, true, 9 * 4, 0, 361},
    };
    for (const Case& c : cases) {
        CubeScene s;
        s.InitScene(-3);
        s.m_bGrid = c.grid;
        s.m_bNormalize = c.normalize;
        std::vector<double> data(size_t(c.side) * c.side);
        for (size_t k = 0; k < data.size(); ++k)
            data[k] = c.normalize ? 10.0 + double(k) : double(k) / double(data.size());
        const float fit[7] = {0, 1, 1.5f, 1, 1.5f, 1, 0};
        const auto lut = Grey();
        s.SetSurfaceData(nullptr, data.data(), 0, c.side, fit, lut.data(), 0.f);
        Recorder rec;
        s.BuildPicture(rec);
        EXPECT_EQ(int(rec.All(CubePrimitive::Quads).size()), c.quads) << c.name;
        EXPECT_EQ(rec.Count(CubePrimitive::QuadStrip), c.strips) << c.name;
        const std::vector<Vtx> ellipse = rec.All(CubePrimitive::Points);
        EXPECT_EQ(int(ellipse.size()), c.points) << c.name;
        // White on the filled surface, green over the outlines.
        EXPECT_FLOAT_EQ(ellipse[0].r, c.grid ? 1.f : 0.f) << c.name;
        EXPECT_FLOAT_EQ(ellipse[0].g, 1.f) << c.name;
        if (c.normalize) {
            EXPECT_FLOAT_EQ(ellipse[0].z, 0.75f) << c.name;
        }
        if (c.strips) {
            const std::vector<Vtx> v = rec.All(CubePrimitive::QuadStrip);
            EXPECT_FLOAT_EQ(v[0].r, 0.9f);
            EXPECT_FLOAT_EQ(v[1].r, 0.5f);
            EXPECT_FLOAT_EQ(v[1].g, 0.8f);
        }
        EXPECT_EQ(s.PictureSetup().filled, c.grid) << c.name;
        EXPECT_FALSE(s.PictureSetup().ortho) << c.name;
    }
}

TEST(CubeSceneSurface, HeightsOutsideTheUnitRangeSkipTheirCells)
{
    CubeScene s;
    s.InitScene(-3);
    s.m_bGrid = 1;
    // Not normalised: the centre node at 2 puts every cell of a 3 x 3 grid out of range
    // but none of the 4 x 4 grid's corner cell.
    std::vector<double> data(16, 0.5);
    data[5] = 2.0;
    const float fit[7] = {0, 1, 1.5f, 1, 1.5f, 1, 0};
    s.SetSurfaceData(nullptr, data.data(), 0, 4, fit, nullptr, 0.f);
    Recorder rec;
    s.BuildPicture(rec);
    // Node 5 (row 1, column 1) touches cells (0,0), (0,1), (1,0), (1,1): 9 - 4 cells remain.
    EXPECT_EQ(rec.All(CubePrimitive::Quads).size(), 5u * 4u);
    // The ellipse height follows the true extremes: (2 + 0.5) x 0.75.
    EXPECT_FLOAT_EQ(rec.All(CubePrimitive::Points)[0].z, 2.5f * 0.75f);
    // Grid from -1 to 1.
    EXPECT_FLOAT_EQ(s.m_pGridX[0], -1.f);
    EXPECT_FLOAT_EQ(s.m_pGridY[15], 1.f);
}

TEST(CubeSceneModes, ModelToggleAndGrowingBuffers)
{
    CubeScene s;
    s.InitScene(-9);
    // Point data of a large frame first, then a model larger than any surface before:
    // each buffer grows for its own data.
    std::vector<float> frame(100 * 100, 1.f);
    const int32_t end = -2;
    s.SetPointData(frame.data(), 100, 100, &end, &end, &end, 1, nullptr);
    std::vector<double> model(120 * 120), data(12 * 12, 0.25);
    for (size_t k = 0; k < model.size(); ++k)
        model[k] = double(k % 7) / 7.0;
    const float fit[7] = {1.f, 2.f, 5.5f, 2.f, 5.5f, 1.f, 0.f};
    s.SetSurfaceData(model.data(), data.data(), 120, 12, fit, nullptr, 0.f);
    EXPECT_EQ(s.m_bSurfaceMode, 1);
    // Larger than before (-2), then left point mode (-1.5).
    EXPECT_FLOAT_EQ(s.m_fScale, -1.5f);
    EXPECT_EQ(s.m_nSide, 12);
    EXPECT_DOUBLE_EQ(s.m_pModel[120 * 120 - 2], 1.0 + 2.0 * 6.0 / 7.0);
    EXPECT_NEAR(s.m_dCentreX, 5.5 / 5.5 - 1.0, 1e-12);
    EXPECT_NEAR(s.m_dSigmaX, 2.0 / 5.5, 1e-12);

    // "Gauss" in point mode: back to the surface with the last surface sizes.
    s.SetPointData(frame.data(), 100, 100, &end, &end, &end, 1, nullptr);
    EXPECT_EQ(s.m_bSurfaceMode, 0);
    s.ToggleModelFlag();
    EXPECT_EQ(s.m_bSurfaceMode, 1);
    EXPECT_FLOAT_EQ(s.m_fScale, -1.5f);
    EXPECT_EQ(s.m_nSide, 120);
    Recorder rec;
    s.BuildPicture(rec);
    EXPECT_EQ(rec.All(CubePrimitive::Quads).size(), size_t(119 * 119 * 4));
    EXPECT_EQ(rec.Count(CubePrimitive::Points), 0);   // no ellipse over the model
    s.ToggleModelFlag();
    EXPECT_EQ(s.m_nSide, 12);
}

TEST(CubeSceneMouse, RightDragZoomsLeftDragTurns)
{
    struct Step {
        int dy;
        float factor;
    } steps[] = {{-20, 0.5f}, {20, 2.f}, {-20, 0.25f}, {10, 1.5f}};
    CubeScene s;
    s.InitScene(-1);
    EXPECT_FLOAT_EQ(s.m_fElevation, -120.f);
    EXPECT_FLOAT_EQ(s.m_fAzimuth, -20.f);
    for (const Step& st : steps) {
        s.m_fScale = 1.f;
        s.MouseDown(50, 50, true);
        for (int k = 0; k < (st.factor == 0.25f ? 2 : 1); ++k)
            EXPECT_TRUE(s.MouseMove(50, 50 + st.dy * (k + 1)));
        EXPECT_FLOAT_EQ(s.m_fScale, st.factor) << st.dy;
        EXPECT_FLOAT_EQ(s.m_fElevation, -120.f);   // zooming does not turn
        s.MouseUp(true);
        EXPECT_EQ(s.m_bZoomDrag, 0);
    }
    s.MouseDown(10, 10, false);
    s.MouseMove(16, 30);
    EXPECT_FLOAT_EQ(s.m_fElevation, -130.f);
    EXPECT_FLOAT_EQ(s.m_fAzimuth, -17.f);
    s.MouseUp(false);
    EXPECT_FALSE(s.MouseMove(40, 40));
    EXPECT_FLOAT_EQ(s.m_fAzimuth, -17.f);
}

TEST(CubeSceneRandom, UniformKnownValuesAndRestart)
{
    struct Case {
        int seed;
        int at;
        float value;
    } cases[] = {
        {-1, 1, 0.415999353f},
        {-1, 10000, 0.694331765f},
        {-12345, 2, 0.333146602f},
        {-12345, 10000, 0.239553452f},
        // The negation of this seed is the modulus itself, whose next state is 0: the
        // generator starts from 1 instead of giving 0 first.
        {-2147483647, 1, 0.415999353f},
    };
    for (const Case& c : cases) {
        int seed = c.seed; // a seed of 0 or below restarts the shared table
        float v = 0;
        for (int i = 0; i < c.at; ++i)
            v = NextUniform(&seed);
        EXPECT_EQ(v, c.value) << c.seed << " call " << c.at;
    }
}

TEST(CubeSceneRandom, UniformDeviatesAndColours)
{
    int seed = -42;
    std::vector<float> first;
    for (int i = 0; i < 1000; ++i) {
        const float u = NextUniform(&seed);
        ASSERT_GT(u, 0.f);
        ASSERT_LT(u, 1.f);
        first.push_back(u);
    }
    seed = -42;   // a negative seed restarts the shared table
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(NextUniform(&seed), first[i]);
    CubeScene a, b;
    a.InitColorTables(-7);
    b.InitColorTables(-7);
    for (int i = 0; i < kTrackColourCount; ++i)
        ASSERT_TRUE(a.m_pTrackColours[i] == b.m_pTrackColours[i]);

    struct Case {
        int index, bits, shift, value;
    } cases[] = {{1, 1, 0, 255}, {2, 1, 0, 0}, {0b1100, 2, 2, 255}, {0b10, 2, 0, 170},
                 {5, 3, 0, 182}, {0b101000, 3, 3, 182}, {7, 4, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ComponentFromIndex(c.index, c.bits, c.shift), c.value) << c.index << "/" << c.bits;
}

} // namespace

namespace {

// The clip-space position of a vertex turned by the setup and drawn in the box.
void Project(const CubePictureSetup& s, const CubeBox& box, float x, float y, float z, double out[3])
{
    const double kPi = 3.14159265358979323846;
    const double e = s.elevation * kPi / 180.0, a = s.azimuth * kPi / 180.0;
    const double x1 = std::cos(a) * x - std::sin(a) * y, y1 = std::sin(a) * x + std::cos(a) * y;
    const double y2 = std::cos(e) * y1 - std::sin(e) * z, z2 = std::sin(e) * y1 + std::cos(e) * z;
    out[0] = 2.0 * (x1 - box.left) / (box.right - box.left) - 1.0;
    out[1] = 2.0 * (y2 - box.bottom) / (box.top - box.bottom) - 1.0;
    out[2] = z2 / box.farZ;
}

} // namespace

TEST(CubeSceneBox, TurnedPicturesStayWholeInTheirBox)
{
    // A full surface (x and y over -1..1, heights up to 1) and a point picture, at the
    // default angles and at turns that put the corners furthest out.
    struct Case { bool surface; float elevation, azimuth; };
    const Case cases[] = {{true, -120.f, -20.f}, {true, -45.f, 45.f}, {true, 0.f, 0.f},
                          {false, -120.f, -20.f}, {false, -60.f, 135.f}};
    for (const Case& c : cases) {
        CubeScene s;
        s.InitScene(-3);
        if (c.surface) {
            s.m_bGrid = 1;
            std::vector<double> data(64);
            for (size_t k = 0; k < data.size(); ++k)
                data[k] = double(k) / 63.0;
            const float fit[7] = {0, 1, 3.5f, 1, 3.5f, 1, 0};
            s.SetSurfaceData(nullptr, data.data(), 0, 8, fit, nullptr, 0.f);
        } else {
            const int W = 40, H = 40;
            std::vector<float> frame(size_t(W) * H, 1.f);
            int px[] = {0, 39, 39, 0, -1, -2}, py[] = {0, 0, 39, 39, -1, -2}, pf[] = {0, 10, 20, 30, -1, -2};
            s.SetPointData(frame.data(), W, H, px, py, pf, 6, nullptr);
        }
        s.m_fElevation = c.elevation;
        s.m_fAzimuth = c.azimuth;
        CubeRecorder picture;
        s.BuildPicture(picture);
        ASSERT_FALSE(picture.Vertices().empty());
        const CubePictureSetup setup = s.PictureSetup();
        const CubeBox box = FitPictureBox(setup, c.surface ? 1.f : 0.5f, picture.Vertices());
        const std::vector<float>& v = picture.Vertices();
        for (size_t i = 0; i + 2 < v.size(); i += 3) {
            double p[3];
            Project(setup, box, v[i], v[i + 1], v[i + 2], p);
            ASSERT_LE(std::fabs(p[0]), 1.0) << c.surface << " " << c.azimuth << " vertex " << i / 3;
            ASSERT_LE(std::fabs(p[1]), 1.0) << c.surface << " " << c.azimuth << " vertex " << i / 3;
            ASSERT_LE(std::fabs(p[2]), 1.0) << c.surface << " " << c.azimuth << " vertex " << i / 3;
        }
        // The box stays square, and the points keep their mirroring.
        EXPECT_FLOAT_EQ(box.right - box.left, box.top - box.bottom);
        if (!c.surface)
            EXPECT_LT(box.right, 0.f) << "mirrored";
    }
}

TEST(CubeSceneBox, PictureThatFitsKeepsTheZoom)
{
    // A small picture well inside the box: the box is the setup's own, zoomed or not.
    const std::vector<float> small{0.1f, 0.1f, 0.1f, -0.1f, 0.05f, 0.f};
    for (float scale : {-0.5f, -0.25f, 2.f}) {
        CubePictureSetup s;
        s.ortho = true;
        s.scale = scale;
        const CubeBox box = FitPictureBox(s, 0.5f, small);
        EXPECT_FLOAT_EQ(box.right, scale);
        EXPECT_FLOAT_EQ(box.top, scale);
        EXPECT_FLOAT_EQ(box.farZ, 1.f);
    }
    CubePictureSetup surface;
    const CubeBox box = FitPictureBox(surface, 1.f, small);
    EXPECT_FLOAT_EQ(box.right, 1.f);
    EXPECT_FLOAT_EQ(box.farZ, 1.f);
}
