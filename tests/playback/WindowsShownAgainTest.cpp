// The analysis windows that keep a result (the Curve window, P(R2,tlag), Two Component) show
// the result of the current store, selection and frame whenever they are shown: closed at one
// frame and shown again after the stack was played on, the selection changed or the list
// emptied, or left open while "<<" tracks the stack again, each shows what a window opened
// fresh on the same document shows, plot, drawing and values.
#include "tests/playback/PlaybackFixture.h"

#include "app/analysiswindows/CCurve.h"
#include "app/analysiswindows/CDialPi.h"
#include "app/analysiswindows/CDialPr.h"
#include "app/analysiswindows/CDialVelocity.h"
#include "tracking/Fitter.h"

#include <QImage>

#include <functional>
#include <string>
#include <vector>

namespace {

// What a window shows: its plots' points, their drawing and the values beside them.
struct Shown
{
    std::vector<std::vector<float>> points;
    std::vector<QImage> drawn;
    std::vector<std::string> values;
    bool operator==(const Shown& o) const
    {
        return points == o.points && drawn == o.drawn && values == o.values;
    }
};

void Add(Shown& s, const CCurve& c)
{
    std::vector<float> p;
    for (int i = 0; i < c.m_nPoints; ++i) {
        p.push_back(c.m_pX[i]);
        p.push_back(c.m_pValid[i] ? c.m_pY[i] : -1.0f);
    }
    s.points.push_back(p);
}

void AddValues(Shown& s, const Dialog& d, std::initializer_list<int> ids)
{
    for (int id : ids)
        s.values.push_back(d.GetDlgItemText(id));
}

// The three windows of one view, opened and set up as a user would: the Curve window on the
// MSD with "Fit", P(R2,tlag) with "Fit", Two Component made with "Create", then "Fit".
struct Windows
{
    CzefoView3& view;

    void Open()
    {
        view.OpenCurveDialog();
        CDialVelocity& c = *view.m_pCurveDlg;
        c.resize(900, 640);
        PlaybackScene::Click(c, curvedlg::kFit);
        view.OpenSquaredDisplacementDialog();
        CDialPi& pi = *view.m_pSquaredDisplacementDlg;
        pi.resize(900, 640);
        PlaybackScene::Click(pi, sqdisp::kFit);
        view.OpenTwoComponentDialog();
        CDialPr& pr = *view.m_pTwoComponentDlg;
        pr.resize(900, 640);
        pr.SetDlgItemText(twocomp::kLagMax, "1.0");
        PlaybackScene::Click(pr, twocomp::kCreate);
        PlaybackScene::Click(pr, twocomp::kFit);
        QApplication::processEvents();
    }
    void Close()
    {
        PlaybackScene::Click(*view.m_pCurveDlg, curvedlg::kClose);
        PlaybackScene::Click(*view.m_pSquaredDisplacementDlg, sqdisp::kClose);
        PlaybackScene::Click(*view.m_pTwoComponentDlg, twocomp::kClose);
    }
    void ShowAgain()
    {
        view.OpenCurveDialog();
        view.OpenSquaredDisplacementDialog();
        view.OpenTwoComponentDialog();
        QApplication::processEvents();
    }
    // What each window shows now.
    std::vector<Shown> Now() const
    {
        QApplication::processEvents();
        std::vector<Shown> out(3);
        const CDialVelocity& c = *view.m_pCurveDlg;
        Add(out[0], *c.m_pCurve);
        out[0].drawn.push_back(c.m_pCurve->BackBuffer());
        AddValues(out[0], c, {curvedlg::kChi2, curvedlg::kD, curvedlg::kE, curvedlg::kParticleLabel});
        const CDialPi& pi = *view.m_pSquaredDisplacementDlg;
        Add(out[1], *pi.m_pCurve);
        out[1].drawn.push_back(pi.m_pCurve->BackBuffer());
        AddValues(out[1], pi, {sqdisp::kChi2, sqdisp::kR0});
        const CDialPr& pr = *view.m_pTwoComponentDlg;
        for (const CCurve* k : pr.m_pLagCurve)
            Add(out[2], *k);
        out[2].drawn.push_back(pr.ViewedCurve()->BackBuffer());
        AddValues(out[2], pr, {twocomp::kChi2, twocomp::kD, twocomp::kFraction});
        return out;
    }
};

struct ShownAgainScene : PlaybackScene
{
    Windows windows{view};

    ShownAgainScene() : PlaybackScene(SpotStack(64, 60, 3), "shown_again")
    {
        DetectAndFit(20);
        Click(play(), play::kPlay);   // tracks the whole stack
        play().WaitForPlayback();
        PumpUntil([&] { return !play().IsPlaying(); });
        QApplication::processEvents();
    }

    // What the same windows show when opened fresh in another view of the document now.
    std::vector<Shown> Fresh()
    {
        CzefoView3 other;
        other.SetDocument(&doc);
        other.m_nSelectedTrack = view.m_nSelectedTrack;
        Windows fresh{other};
        fresh.Open();
        return fresh.Now();
    }
};

} // namespace

TEST(WindowsShownAgain, ShowTheResultOfTheCurrentStoreSelectionAndFrame)
{
    tracking::FitSetSeedOverride(5);
    ShownAgainScene sc;
    ASSERT_EQ(sc.store().nParticleCount, 3);
    struct Case
    {
        const char* name;
        bool closed;                                  // closed before the change
        std::function<void(ShownAgainScene&)> change;
    };
    const Case cases[] = {
        {"closed at frame 30, played on to frame 59", true,
         [](ShownAgainScene& s) { s.PlayFromFirstTo(59, false); }},
        {"closed, another trajectory selected", true,
         [](ShownAgainScene& s) {
             s.view.m_nSelectedTrack = 2;
             s.view.ProcessFrames(-1, 0, 1, 0, -2);   // as the selection commands do
         }},
        {"left open while \"<<\" tracks the stack again", false,
         [](ShownAgainScene& s) {
             s.Tick(s.play(), play::kTrackingMode, true);
             s.Click(s.play(), play::kFirst);
         }},
        {"left open while frames 0-40 are tracked again", false,
         [](ShownAgainScene& s) { s.PlayFromFirstTo(40, true); }},
        {"closed, every trajectory removed", true,
         [](ShownAgainScene& s) { s.view.OnRemoveAllParticles(); }},
    };
    sc.PlayFromFirstTo(30, false);
    sc.view.m_nSelectedTrack = 1;
    sc.windows.Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Shown> before = sc.windows.Now();
        if (c.closed)
            sc.windows.Close();
        c.change(sc);
        if (c.closed)
            sc.windows.ShowAgain();
        const std::vector<Shown> shown = sc.windows.Now();
        const std::vector<Shown> fresh = sc.Fresh();
        const char* names[3] = {"Curve window", "P(R2,tlag)", "Two Component"};
        for (int w = 0; w < 3; ++w) {
            SCOPED_TRACE(names[w]);
            EXPECT_TRUE(shown[w].points == fresh[w].points);
            EXPECT_EQ(shown[w].values, fresh[w].values);
            EXPECT_TRUE(shown[w].drawn == fresh[w].drawn) << "the drawing";
        }
        EXPECT_FALSE(before == shown) << "the change shows";
    }
    tracking::FitSetSeedOverride(0);
}
