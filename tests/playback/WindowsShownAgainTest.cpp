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
#include "res/ResourceIds.h"
#include "tracking/Fitter.h"

#include <QImage>

#include <cstdio>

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

// Every way a closed window comes back shows what the store holds at the frame it comes back
// at: the menu commands, the toolbar's requests (carried out when the view draws), File > Save
// Frame as Bmp (which brings up every dialog of the view) and a plain show of the window.
TEST(WindowsShownAgain, EveryPathThatShowsAWindowShowsTheCurrentResult)
{
    tracking::FitSetSeedOverride(5);
    ShownAgainScene sc;
    ASSERT_EQ(sc.store().nParticleCount, 3);
    const std::string bmp = testing::TempDir() + "/shown_again_" + std::to_string(::getpid()) + ".bmp";
    FileDialog::SetScripted(true);
    const int commands[3] = {CMD_CURVE_DIALOG, CMD_SQUARED_DISP_DIALOG, CMD_TWO_COMPONENT_DIALOG};
    Dialog* (*const dialogs[3])(CzefoView3&) = {
        [](CzefoView3& v) -> Dialog* { return v.m_pCurveDlg; },
        [](CzefoView3& v) -> Dialog* { return v.m_pSquaredDisplacementDlg; },
        [](CzefoView3& v) -> Dialog* { return v.m_pTwoComponentDlg; },
    };
    struct Path
    {
        const char* name;
        std::function<void(ShownAgainScene&, int window)> show;
    };
    const Path paths[] = {
        {"the menu command",
         [&](ShownAgainScene& s, int w) { ASSERT_TRUE(s.view.OnCmdMsg(commands[w])); }},
        {"the toolbar's request",
         [&](ShownAgainScene& s, int w) {
             ASSERT_TRUE(s.doc.OnCmdMsg(commands[w]));
             s.view.RenderToImage();   // the view carries out the request as it draws
         }},
        {"File > Save Frame as Bmp",
         [&](ShownAgainScene& s, int w) {
             if (w != 0)
                 return;   // one command brings up every dialog
             FileDialog::QueueAnswer(bmp);
             ASSERT_TRUE(s.view.OnCmdMsg(CMD_SAVE_FRAME_BMP));
         }},
        {"a plain show of the window", [&](ShownAgainScene& s, int w) { dialogs[w](s.view)->show(); }},
    };
    const char* names[3] = {"Curve window", "P(R2,tlag)", "Two Component"};
    sc.view.m_nSelectedTrack = 1;
    bool opened = false;
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        sc.PlayFromFirstTo(30, false);
        if (!opened)
            sc.windows.Open();
        else
            sc.windows.ShowAgain();
        opened = true;
        const std::vector<Shown> atClose = sc.windows.Now();
        sc.windows.Close();
        sc.PlayFromFirstTo(59, false);
        for (int w = 0; w < 3; ++w)
            ASSERT_FALSE(dialogs[w](sc.view)->isVisible());
        for (int w = 0; w < 3; ++w)
            path.show(sc, w);
        const std::vector<Shown> shown = sc.windows.Now();
        const std::vector<Shown> fresh = sc.Fresh();
        for (int w = 0; w < 3; ++w) {
            SCOPED_TRACE(names[w]);
            EXPECT_TRUE(dialogs[w](sc.view)->isVisible());
            EXPECT_FALSE(atClose[w] == fresh[w]) << "frame 59 shows otherwise than frame 30";
            EXPECT_TRUE(shown[w].points == fresh[w].points);
            EXPECT_EQ(shown[w].values, fresh[w].values);
            EXPECT_TRUE(shown[w].drawn == fresh[w].drawn) << "the drawing";
        }
    }
    std::remove(bmp.c_str());
    FileDialog::SetScripted(false);
    tracking::FitSetSeedOverride(0);
}
