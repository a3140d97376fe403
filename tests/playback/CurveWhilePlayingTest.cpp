// The Curve dialog open while frames are played: the fit whose values the dialog shows is
// drawn over the plot, with the shading of the points it took, at every frame.
#include "tests/playback/PlaybackFixture.h"

#include "app/analysiswindows/CCurve.h"
#include "app/analysiswindows/CDialVelocity.h"

#include <QImage>

namespace {

constexpr QRgb kRed = 0xFF0000, kShade = 0xF0F0F0;

// The fitted curve and its shading as the plot window shows them: the columns of the plot
// area that hold red (the fitted curve) and shaded pixels, -1 when none does.
struct Drawn {
    int redLeft = -1, redRight = -1, shadeLeft = -1, shadeRight = -1;
};

Drawn ReadBack(CCurve& c)
{
    QApplication::processEvents();   // the plot is drawn on the user-interface thread
    const QImage& im = c.BackBuffer();
    const int mx = c.m_nMarginX, my = c.m_nMarginY;
    const int w = im.width() - 2 * mx - 6, h = im.height() - 2 * my - 30;
    Drawn d;
    for (int x = mx; x <= mx + w; ++x)
        for (int y = my; y <= my + h; ++y) {
            const QRgb p = im.pixel(x, y) & 0xFFFFFF;
            if (p == kRed) {
                d.redLeft = d.redLeft < 0 ? x : d.redLeft;
                d.redRight = x;
            } else if (p == kShade) {
                d.shadeLeft = d.shadeLeft < 0 ? x : d.shadeLeft;
                d.shadeRight = x;
            }
        }
    return d;
}

// Column of lag point i in the plot as last drawn.
int Column(const CCurve& c, int i)
{
    const int w = c.BackBuffer().width() - 2 * c.m_nMarginX - 6;
    return c.m_nMarginX + int((double(c.m_pX[i]) - c.m_fXMin) * w / (double(c.m_fXMax) - c.m_fXMin));
}

struct CurveScene : PlaybackScene {
    CDialVelocity* curveDlg = nullptr;

    explicit CurveScene(const synth::StackConfig& c) : PlaybackScene(c, "curve_playing") {}

    // Detection in frame 0, then every frame tracked by "Play".
    void Track()
    {
        DetectAndFit(20);
        Click(play(), play::kPlay);
        play().WaitForPlayback();
        QApplication::processEvents();
    }

    // The Curve dialog on trajectory `particle` (0-based) over the frames from .. to.
    CDialVelocity& OpenCurve(int particle, int from, int to)
    {
        view.OpenCurveDialog();
        curveDlg = view.m_pCurveDlg;
        curveDlg->resize(900, 640);
        curveDlg->SetSliderPos(curvedlg::kParticleSlider, particle);
        Click(*curveDlg, curvedlg::kFrameRange);
        curveDlg->SetDlgItemText(curvedlg::kFromFrame, std::to_string(from));
        curveDlg->SetDlgItemText(curvedlg::kToFrame, std::to_string(to));
        return *curveDlg;
    }

    bool ValuesShown() const
    {
        for (int id : {curvedlg::kD, curvedlg::kE, curvedlg::kChi2})
            if (curveDlg->GetDlgItemText(id) == "   ")
                return false;
        return true;
    }
};

// Trajectory 2 of a tracked stack, its MSD over the frames 5 .. 35: played up to frame
// `last`, the curve holds the origin and the lags up to last - 5. "D1-4" fits the first four
// points, "D 2-4" the lags 1 to 3 of them, the fit fraction (10 % by default) the first
// tenth; the fitted curve and the shading run from the origin over the fitted points, and
// "View fitted points only" plots only these.
TEST(CurveWhilePlaying, TheFitWhoseValuesAreShownIsDrawnWithItsRange)
{
    struct Case {
        const char* name;
        int box;          // "D1-4", "D 2-4" or none
        bool fittedOnly;
        int fitRange;     // fit-range slider
        int last;         // last frame played
        int fitted;       // points the fit took, from point 0 on
    };
    const Case cases[] = {
        {"D1-4, frames 0-15: 11 points", curvedlg::kD14, false, 10, 15, 4},
        {"D 2-4, frames 0-15: 11 points", curvedlg::kD24, false, 10, 15, 4},
        {"D1-4, frames 0-9: 5 points", curvedlg::kD14, false, 10, 9, 4},
        {"D1-4, frames 0-35: 31 points, a tenth of them", curvedlg::kD14, false, 20, 35, 6},
        {"fitted points only, frames 0-35: 31 points, a tenth", 0, true, 10, 35, 3},
        {"fitted points only, D1-4, frames 0-15", curvedlg::kD14, true, 10, 15, 4},
    };
    CurveScene sc(SpotStack(64, 40, 3));
    sc.Track();
    ASSERT_EQ(sc.store().nParticleCount, 3);
    ASSERT_EQ(sc.store().ParticleList[1].lastFrame, 39);
    CDialVelocity& cd = sc.OpenCurve(1, 5, 35);
    CCurve& c = *cd.m_pCurve;
    sc.Click(cd, curvedlg::kFit);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (int box : {curvedlg::kD14, curvedlg::kD24})
            sc.Tick(cd, box, box == k.box);
        sc.Tick(cd, curvedlg::kFittedOnly, k.fittedOnly);
        cd.SetSliderPos(curvedlg::kFitRange, k.fitRange);
        sc.PlayFromFirstTo(k.last, false);   // the stack is tracked
        ASSERT_EQ(c.m_nPoints, k.last - 5 + 1);
        ASSERT_TRUE(sc.ValuesShown());
        const Drawn d = ReadBack(c);
        const int right = Column(c, k.fitted - 1);
        EXPECT_EQ(d.redLeft, Column(c, 0)) << "the fitted curve from the origin";
        EXPECT_GE(d.redRight, right - 1) << "up to the last fitted point";
        EXPECT_LE(d.redRight, right);
        EXPECT_GE(d.shadeLeft, Column(c, 0));
        EXPECT_LT(d.shadeLeft, Column(c, 1)) << "the shading under the fitted points";
        EXPECT_GE(d.shadeRight, right - 2);
        EXPECT_LE(d.shadeRight, right);

        // "Fit" off: no values, nothing fitted drawn; on again: both back.
        sc.Click(cd, curvedlg::kFit);
        EXPECT_FALSE(sc.ValuesShown());
        const Drawn off = ReadBack(c);
        EXPECT_EQ(off.redRight, -1);
        EXPECT_EQ(off.shadeRight, -1);
        sc.Click(cd, curvedlg::kFit);
        EXPECT_TRUE(sc.ValuesShown());
        const Drawn on = ReadBack(c);
        EXPECT_EQ(on.redRight, d.redRight);
        EXPECT_EQ(on.shadeRight, d.shadeRight);
    }

    // ">>" to the last frame, the whole trajectory in the curve: 40 points, whose fit fraction
    // of 20 % (eight points) is more than "D1-4"'s four: the fraction's points are drawn.
    sc.Tick(cd, curvedlg::kFittedOnly, false);
    sc.Tick(cd, curvedlg::kD14, true);
    sc.Click(cd, curvedlg::kAllFrames);
    cd.SetSliderPos(curvedlg::kFitRange, 20);
    sc.play().SetDlgItemText(play::kTo, "39");
    sc.Click(sc.play(), play::kLast);
    ASSERT_EQ(c.m_nPoints, 40);
    ASSERT_TRUE(sc.ValuesShown());
    const Drawn last = ReadBack(c);
    EXPECT_GE(last.redRight, Column(c, 7) - 1);
    EXPECT_LE(last.redRight, Column(c, 7));
    EXPECT_GE(last.shadeRight, Column(c, 7) - 2);
    EXPECT_LE(last.shadeRight, Column(c, 7));
}

} // namespace
