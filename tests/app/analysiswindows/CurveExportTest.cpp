// The curve text file written while the curve is drawn: exact bytes per analysis type, block
// headers, the points left out, and the arming flag.
#include "CurveDrawFixtures.h"

#include "analysis/CurveData.h"
#include "app/analysiswindows/CurveDraw.h"
#include "analysis/CurveExport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace {

using Pt = CurvePt;

// Checks the text file that DrawCurve writes as a side effect of drawing. The tests fill a record,
// draw it through DrawExporting with a path and an arming flag, then check the returned flag, the
// file's bytes or both. The flag comes back 0 once the export is done or its file can't be opened,
// and stays 1 when too few points were there to draw. This separator stands between two particles'
// points; its coordinates of -1 tell it from an ordinary invalid point, which is skipped without
// starting a new block.
constexpr Pt kSep{-1.f, -1.f, -1.f, false, 0};

// Draws the curve with the export armed for path; returns the flag afterwards.
int DrawExporting(analysis::CurveData& c, const std::string& path, int flag = 1)
{
    // The pixels are not looked at here, so the image is left unfilled; it only gives DrawCurve
    // something to draw on.
    QImage image(456, 480, QImage::Format_RGB32);
    pl::Dc dc(&image);
    CurveDrawOptions o;
    o.clientWidth = 456;
    o.clientHeight = 480;
    // The address is that of the by-value parameter, so DrawCurve can clear it without touching
    // the caller's variable. The pointer is good only during this call, and the return value is
    // how a test sees the change.
    o.exportFlag = &flag;
    o.exportPath = path;
    DrawCurve(c, dc, o);
    return flag;
}

void Fill(analysis::CurveData& c, int type, int exportParticle, const std::vector<Pt>& points)
{
    FillCurve(c, type, points, exportParticle);
}

struct ExportCase
{
    const char* name;
    int type;
    // Zero-based index of the one particle exported, printed one-based: 4 gives "Particle  #5".
    // With -1 the blocks are numbered in order from 1, and the header line is spaced differently.
    int exportParticle;
    std::vector<Pt> points;
    // The whole file, so trailing blanks count too, as at the end of the three-column rows.
    std::string expected;
};

TEST(CurveExportTest, BytesPerAnalysisType)
{
    // Number formats differ by type. Lifetime rows cut x to an integer, so 2.9 is written as 2,
    // and give y three decimals. Trajectory rows start with the stored frame, 7 and 8, not the
    // point's index. In the MSD case the separator between the second and third valid points opens
    // block #2, while the separator that ends the later velocity case adds nothing.
    const ExportCase cases[] = {
        {"MSD of all trajectories, numbered blocks", analysis::kCurveMsd, -1,
         {{0.5f, 0.25f, 0, true, 0}, {1.f, 0.5f, 0, true, 0}, kSep, {0.5f, 2.f, 0, true, 0}, {1.f, 4.f, 0, true, 0}},
         "MSD : t(s) - msd (um2) \n\n"
         "\n\n\nParticle  #1  \n\n\t5.000e-01\t2.500e-01\n\t1.000e+00\t5.000e-01\n"
         "\n\n\nParticle  #2  \n\n\t5.000e-01\t2.000e+00\n\t1.000e+00\t4.000e+00\n"},
        {"intensity of one particle", analysis::kCurveIntensity, 4,
         {{0.f, 100.f, 0, true, 0}, {0.25f, 150.f, 0, true, 1}},
         "Intensity : t(s) - I(U.A.)\n\n\n"
         "\n\n\n Particle  #5 \n\n\t0.000e+00\t1.000e+02\n\t2.500e-01\t1.500e+02\n"},
        {"mean intensity of all particles", analysis::kCurveIntensitySumRaw, -1,
         {{0.f, 1.f, 0, true, 0}, {1.f, 2.f, 0, true, 1}},
         "Mean  Intensity : t(s) - I(U.A.)\n\n"
         "\n\n\nParticle  #1  \n\n\t0.000e+00\t1.000e+00\n\t1.000e+00\t2.000e+00\n"},
        {"trajectory rows carry frame numbers", analysis::kCurveTrajectory, 0,
         {{1.5f, 2.25f, 0, true, 7}, {1.75f, 2.5f, 0, true, 8}},
         "Trajectory : frame# -  X(um) - Y(um)\n\n"
         "\n\n\n Particle  #1 \n\n7\t1.500\t2.250\n8\t1.750\t2.500\n"},
        {"lifetimes without block headers", analysis::kCurveLifetime, -1,
         {{1.f, 0.5f, 0, true, 0}, {2.9f, 1.25f, 0, true, 0}},
         " Particle - Lifetime(s)\n\n1\t0.500\n2\t1.250\n"},
        {"velocity with intensity: three columns", analysis::kCurveSumVelocity, -1,
         {{0.f, 1.5f, 200.f, true, 0}, {0.5f, 2.f, 300.f, true, 1}},
         "Velocity : t(s) - V(um/s) - I(U.A.) \n\n"
         "\n\n\nParticle  #1  \n\n0.000e+00\t1.500e+00\t2.000e+02  \n5.000e-01\t2.000e+00\t3.000e+02  \n"},
        {"two windows", analysis::kCurveIntW1W2Raw, -1,
         {{0.f, 1.f, 2.f, true, 0}, {1.f, 3.f, 4.f, true, 1}},
         "Intensity : t(s) - I (U.A.) - I Rev(U.A.)\n\n"
         "\n\n\nParticle  #1  \n\n0.000e+00\t1.000e+00\t2.000e+00  \n1.000e+00\t3.000e+00\t4.000e+00  \n"},
        {"sum of two windows", analysis::kCurveSumW1W2, -1,
         {{0.f, 1.f, 2.f, true, 0}, {1.f, 3.f, 4.f, true, 1}},
         "Intensity Sum: t(s) - I (U.A.) - I Rev(U.A.)\n\n"
         "\n\n\nParticle  #1  \n\n0.000e+00\t1.000e+00\t2.000e+00  \n1.000e+00\t3.000e+00\t4.000e+00  \n"},
        {"velocity", analysis::kCurveVelocity, -1, {{0.f, 1.f, 0, true, 0}, {1.f, 2.f, 0, true, 1}},
         "Velocity : t(s) - V(um/s)\n\n\n\n\nParticle  #1  \n\n\t0.000e+00\t1.000e+00\n\t1.000e+00\t2.000e+00\n"},
        {"instantaneous diffusion", analysis::kCurveInstantDiffusion, -1, {{0.f, 1.f, 0, true, 0}, {1.f, 2.f, 0, true, 1}},
         "Instantaneous diffusion coefficient\n\n\n\n\nParticle  #1  \n\n\t0.000e+00\t1.000e+00\n\t1.000e+00\t2.000e+00\n"},
        {"motion type: no header, plain rows", analysis::kCurveMotionType, -1, {{0.f, 0.5f, 0, true, 0}, {1.f, 0.25f, 0, true, 0}},
         "\n\n\nParticle  #1  \n\n\t0.000e+00\t5.000e-01\n\t1.000e+00\t2.500e-01\n"},
        {"invalid points skipped, a last separator opens no block", analysis::kCurveVelocity, -1,
         {{0.f, 1.f, 0, true, 0}, {1.f, 9.f, 0, false, 0}, {2.f, 2.f, 0, true, 0}, kSep},
         "Velocity : t(s) - V(um/s)\n\n\n\n\nParticle  #1  \n\n\t0.000e+00\t1.000e+00\n\t2.000e+00\t2.000e+00\n"},
        {"distribution curves are not exported row by row", analysis::kCurveDistribution, -1,
         {{0.f, 0.f, 0, true, 0}, {1.f, 1.f, 0, true, 0}}, "\n\n\nParticle  #1  \n\n"},
    };
    // All cases share this path, so the comparison also shows that an export replaces the previous
    // file instead of appending to it.
    const std::string path = testing::TempDir() + "/curve_export.txt";
    for (const ExportCase& ec : cases) {
        // A new record for each case keeps ranges and flags set by one drawing out of the next.
        analysis::CurveData c(0);
        Fill(c, ec.type, ec.exportParticle, ec.points);
        // Drawing writes the file, so this must run before the file is read.
        EXPECT_EQ(DrawExporting(c, path), 0) << ec.name << ": the export is done once";
        EXPECT_EQ(ReadCurveFile(path), ec.expected) << ec.name;
    }
}

TEST(CurveExportTest, FittedPointsOnlyExportsTheFitFraction)
{
    analysis::CurveData c(0);
    std::vector<Pt> points;
    for (int i = 0; i < 10; ++i)
        points.push_back({float(i), float(i), 0, true, 0});
    // Particle index 2 appears as #3 in the block header.
    Fill(c, analysis::kCurveMsd, 2, points);
    c.m_bFittedOnly = 1;
    // 0.3 of 10 points leaves three, so the rows end at (2, 2) and the points from 3 to 9 are not
    // written.
    c.m_fFitFraction = 0.3f;
    const std::string path = testing::TempDir() + "/curve_fitted.txt";
    DrawExporting(c, path);
    EXPECT_EQ(ReadCurveFile(path), "MSD : t(s) - msd (um2) \n\n\n\n\n Particle  #3 \n\n"
                              "\t0.000e+00\t0.000e+00\n\t1.000e+00\t1.000e+00\n\t2.000e+00\t2.000e+00\n");
}

TEST(CurveExportTest, FewerThanTwoPointsLeavesHeaderAndStaysArmed)
{
    analysis::CurveData c(0);
    Fill(c, analysis::kCurveMsd, -1, {{0.5f, 1.f, 0, true, 0}});
    const std::string path = testing::TempDir() + "/curve_short.txt";
    // The header is written before the number of points is checked, so a single MSD point leaves a
    // file with no block, and the flag stays 1.
    EXPECT_EQ(DrawExporting(c, path), 1);
    EXPECT_EQ(ReadCurveFile(path), "MSD : t(s) - msd (um2) \n\n");

    // A lifetime curve of one particle is drawn and exported.
    Fill(c, analysis::kCurveLifetime, -1, {{3.f, 0.5f, 0, true, 0}});
    // Lifetime curves are exempt from the two-point minimum. The record and the path are reused,
    // and the MSD header from the first export must be gone.
    EXPECT_EQ(DrawExporting(c, path), 0);
    EXPECT_EQ(ReadCurveFile(path), " Particle - Lifetime(s)\n\n3\t0.500\n");
}

TEST(CurveExportTest, HistogramModeWritesTheHeaderOnly)
{
    analysis::CurveData c(0);
    Fill(c, analysis::kCurveVelocity, -1, {{0.f, 1.f, 0, true, 0}, {1.f, 2.f, 0, true, 0}});
    // The bars replace the data line, and the rows are written along with that line, so only the
    // header appears. The flag is still cleared.
    c.m_bHistogram = 1;
    const std::string path = testing::TempDir() + "/curve_histogram.txt";
    EXPECT_EQ(DrawExporting(c, path), 0);
    EXPECT_EQ(ReadCurveFile(path), "Velocity : t(s) - V(um/s)\n\n");
}

TEST(CurveExportTest, UnwritablePathDisarmsAndDrawingGoesOn)
{
    analysis::CurveData c(0);
    Fill(c, analysis::kCurveVelocity, -1, {{0.f, 1.f, 0, true, 0}, {1.f, 2.f, 0, true, 0}});
    // The folders don't exist, so the file can't be opened. The flag is cleared all the same,
    // which keeps later repaints from trying again.
    EXPECT_EQ(DrawExporting(c, testing::TempDir() + "/no/such/folder/curve.txt"), 0);
    EXPECT_EQ(c.m_pDrawn[1], 1) << "the curve was still drawn";
    EXPECT_FLOAT_EQ(c.m_fYMax, 2.f);
}

TEST(CurveExportTest, NotArmedWritesNothing)
{
    analysis::CurveData c(0);
    Fill(c, analysis::kCurveVelocity, -1, {{0.f, 1.f, 0, true, 0}, {1.f, 2.f, 0, true, 0}});
    const std::string path = testing::TempDir() + "/curve_unarmed.txt";
    // A file left by an earlier run would make the check below fail; the result is ignored because
    // the file is usually absent.
    std::remove(path.c_str());
    // The flag goes in as 0 and comes back as 0, so the missing file is the real evidence that
    // nothing was exported.
    EXPECT_EQ(DrawExporting(c, path, 0), 0);
    EXPECT_FALSE(std::ifstream(path).good());
}

} // namespace
