// The Compute Diffusion Coeff. dialog over a view with known trajectories: opening from the
// Curve dialog, the minimum segment size, computing, clearing, saving and dropping.
#include "ReportScene.h"

#include "app/analysiswindows/CCurve.h"
#include "app/analysiswindows/CDialEdit.h"
#include "app/analysiswindows/CDialVelocity.h"
#include "analysis/MotionReport.h"
#include "analysis/MotionTrainingSet.h"
#include "platform/Services.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <unistd.h>
#include <sstream>

namespace {

constexpr int kCurveEdit = 1161;   // the Curve dialog's "Edit"

struct DiffusionScene : ReportScene
{
    CDialEdit* dlg = nullptr;

    explicit DiffusionScene(int tracks) : ReportScene(60)
    {
        for (int t = 0; t < tracks; ++t)
            AddBrownianTrack(store(), 0, 59, 0.5, 500 + t);
        view.OpenCurveDialog();
        ClickButton(*view.m_pCurveDlg, kCurveEdit);
        dlg = view.m_pDiffusionDlg;
    }
    std::string Edit() const { return dlg->GetDlgItemText(diffusion::kReport); }
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A file name of this process in the temporary folder (test runs may share the folder).
std::string TempPath(const std::string& name)
{
    return testing::TempDir() + "/" + std::to_string(getpid()) + "_" + name;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Walks of 150 frames at 0.1 s and 0.16 um per pixel whose motion changes along them: free
// (D 0.1 um2/s), confined in a 0.4 um square, directed at 0.6 um/s, in turns of 30 to 60
// frames, so that the kinds of motion the classification finds up to a frame differ from
// those it finds over the whole walk.
void AddChangingWalks(tracking::TrackStore& store)
{
    const double px = 0.16, sd = std::sqrt(2.0 * 0.1 * 0.1) / px, side = 0.4 / px;
    const double step = 0.6 * 0.1 / px;
    for (int t = 0; t < 12; ++t) {
        analysis::TrainingRandom rng(4700 + t);
        double x = 30.0 + 5 * (t % 4), y = 30.0 + 5 * (t / 4), cx = x, cy = y;
        const double angle = rng.Uniform(0.0, 6.283);
        int kind = t % 3, until = 30 + static_cast<int>(rng.Uniform(0.0, 30.0));
        AddTrack(store, 0, 149, [&](int f) {
            if (f == until) {
                kind = (kind + 1 + static_cast<int>(rng.Uniform(0.0, 2.0))) % 3;
                until += 30 + static_cast<int>(rng.Uniform(0.0, 30.0));
                cx = x;
                cy = y;
            }
            if (f > 0) {
                x += sd * rng.Normal();
                y += sd * rng.Normal();
                if (kind == 1) {   // reflected into the square about where the turn began
                    auto reflect = [&](double& v, double c) {
                        const double lo = c - side / 2, hi = c + side / 2;
                        while (v < lo || v > hi)
                            v = v < lo ? 2 * lo - v : 2 * hi - v;
                    };
                    reflect(x, cx);
                    reflect(y, cy);
                } else if (kind == 2) {
                    x += step * std::cos(angle);
                    y += step * std::sin(angle);
                }
            }
            return FixturePoint{x, y, 1};
        });
    }
}

std::string ShippedWeights()
{
    return std::string(QUENDIL_BIN_DIR) + "/BPNN100ms.txt";
}

} // namespace

TEST(DiffusionDialogTest, OpensFromTheCurveDialogWithTheMinimumSegmentSize)
{
    DiffusionScene s(1);
    ASSERT_NE(s.dlg, nullptr);
    EXPECT_TRUE(s.dlg->isVisible());
    EXPECT_EQ(s.dlg->windowTitle().toStdString(), "Compute Diffusion Coeff.");
    EXPECT_EQ(s.dlg->GetComboText(diffusion::kMinSegment), "5");
    EXPECT_FALSE(s.dlg->GetDlgItem(diffusion::kD14)->isVisibleTo(s.dlg));

    // The list entries give 5, 6, 7, 8, 9, 10, 12, 15, 20 frames.
    const int sizes[9] = {5, 6, 7, 8, 9, 10, 12, 15, 20};
    for (int i = 0; i < 9; ++i) {
        ChooseItem(*s.dlg, diffusion::kMinSegment, i);
        EXPECT_EQ(s.view.m_nMinSegmentSize, sizes[i]) << i;
    }
    ChooseItem(*s.dlg, diffusion::kMinSegment, 6);
    EXPECT_EQ(s.view.m_nMinSegmentSize, 12);

    // Close hides; the next "Edit" shows the same dialog and selects the view's size again.
    ClickButton(*s.dlg, diffusion::kClose);
    EXPECT_FALSE(s.dlg->isVisible());
    s.dlg->SetComboSel(diffusion::kMinSegment, 0);
    ClickButton(*s.view.m_pCurveDlg, kCurveEdit);
    EXPECT_EQ(s.view.m_pDiffusionDlg, s.dlg);
    EXPECT_TRUE(s.dlg->isVisible());
    EXPECT_EQ(s.dlg->GetComboText(diffusion::kMinSegment), "12");

    // Esc hides it too; a size outside the list leaves the selection.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(s.dlg, &esc);
    EXPECT_FALSE(s.dlg->isVisible());
    s.dlg->SelectMinSegmentItem(11);
    EXPECT_EQ(s.dlg->GetComboText(diffusion::kMinSegment), "12");
}

// After frames 0-30 were played again, a trajectory of frames 0-59 is fitted up to frame 30:
// its line is the line of the same trajectory ending at frame 30, frames and duration named.
TEST(DiffusionDialogTest, ReportLineNamesTheFramesUpToTheCurrentFrame)
{
    DiffusionScene played(1);
    played.doc.m_nCurrentFrame = 30;
    ClickButton(*played.dlg, diffusion::kCompute);

    DiffusionScene ended(1);   // the same walk, ending at frame 30
    ended.store().ParticleList[0].lastFrame = 30;
    ClickButton(*ended.dlg, diffusion::kCompute);

    ASSERT_NE(ended.view.m_strReport.find("Particle 1   Frames 0-30\t3.00s\tD14= "), std::string::npos)
        << ended.view.m_strReport;
    EXPECT_EQ(played.view.m_strReport, ended.view.m_strReport);
}

// Walks whose motion changes, classified by the shipped network: at each current frame every
// number of each line (the type, the segments, the directed and confined times, D) and the
// Curve window's motion-type plot are those of the same walks ending at that frame.
TEST(DiffusionDialogTest, EveryNumberOfALineComesFromTheFramesUpToTheCurrentFrame)
{
    ReportScene played(150), cut(150);
    for (ReportScene* s : {&played, &cut}) {
        ASSERT_TRUE(s->network.net.LoadWeights(3, ShippedWeights().c_str()));
        AddChangingWalks(s->store());
        s->view.m_fPixelSize = 0.16f;
        s->view.OpenCurveDialog();
        ClickButton(*s->view.m_pCurveDlg, kCurveEdit);
        s->view.m_pDiffusionDlg->CheckDlgButton(diffusion::kAllTrajectories, 1);
    }
    std::string types;   // the types met, to show that the walks are told apart
    for (bool mode : {false, true}) {
        for (int current : {45, 60, 90, 125}) {
            SCOPED_TRACE(::testing::Message() << "current frame " << current << (mode ? ", diffusion mode" : ""));
            played.doc.m_nCurrentFrame = current;
            for (int t = 0; t < cut.store().nParticleCount; ++t)
                cut.store().ParticleList[t].lastFrame = current;
            for (ReportScene* s : {&played, &cut}) {
                CDialEdit& d = *s->view.m_pDiffusionDlg;
                d.CheckDlgButton(diffusion::kDiffusionMode, mode ? 1 : 0);
                ClickButton(d, diffusion::kClear);
                ClickButton(d, diffusion::kCompute);
            }
            const std::string& report = played.view.m_strReport;
            ASSERT_EQ(Count(report, mode ? "   Duration  " : "\tTYPE TRAJ. "), 12u);
            EXPECT_EQ(report, cut.view.m_strReport);
            for (size_t at = report.find("TYPE TRAJ. "); at != std::string::npos; at = report.find("TYPE TRAJ. ", at + 1))
                if (types.find(report[at + 11]) == std::string::npos)
                    types += report[at + 11];

            // The Curve window's motion-type plot of each walk, at the same frame.
            for (int t = 0; t < 12; ++t) {
                for (ReportScene* s : {&played, &cut}) {
                    s->view.m_pCurveDlg->SetDlgItemText(1066, "DETECT MOTION TYPE");
                    s->view.m_pCurveDlg->OnSelectAnalysisType();
                    s->view.m_nSelectedTrack = t;
                    s->view.ComputeTrajectoryCurves(1);
                }
                const CCurve& a = *played.view.m_pCurveDlg->m_pCurve;
                const CCurve& b = *cut.view.m_pCurveDlg->m_pCurve;
                ASSERT_EQ(a.m_nPoints, b.m_nPoints) << "particle " << t + 1;
                EXPECT_TRUE(std::equal(a.m_pY, a.m_pY + a.m_nPoints, b.m_pY)) << "particle " << t + 1;
                EXPECT_TRUE(std::equal(a.m_pFrame, a.m_pFrame + a.m_nPoints, b.m_pFrame)) << "particle " << t + 1;
                EXPECT_EQ(a.m_dDirectedPercent, b.m_dDirectedPercent) << "particle " << t + 1;
                EXPECT_EQ(a.m_dConfinedPercent, b.m_dConfinedPercent) << "particle " << t + 1;
            }
        }
    }
    EXPECT_GE(types.size(), 3u) << types;
}

TEST(DiffusionDialogTest, ComputeFillsTheEditAndRestoresTheCurve)
{
    DiffusionScene s(3);
    CCurve& curve = *s.view.m_pCurveDlg->m_pCurve;
    const int type = curve.m_nAnalysisType, subType = curve.m_nSubType;
    s.view.m_nSelectedTrack = 1;

    // The selected trajectory only.
    ClickButton(*s.dlg, diffusion::kCompute);
    EXPECT_EQ(Count(s.view.m_strReport, "TYPE TRAJ."), 1u);
    EXPECT_EQ(s.view.m_strReport.substr(0, 15), "\r\n\r\nParticle 2 ");
    EXPECT_EQ(s.dlg->GetReportText(), s.view.m_strReport);
    EXPECT_EQ(Count(s.Edit(), "\r"), 0u);   // the edit shows plain lines
    EXPECT_EQ(s.view.m_nSelectedTrack, 1);
    EXPECT_EQ(curve.m_nAnalysisType, type);
    EXPECT_EQ(curve.m_nSubType, subType);
    EXPECT_EQ(curve.m_bD14, 0);

    // All trajectories, appended after a blank line.
    s.dlg->CheckDlgButton(diffusion::kAllTrajectories, 1);
    ClickButton(*s.dlg, diffusion::kCompute);
    EXPECT_EQ(Count(s.view.m_strReport, "TYPE TRAJ."), 4u);
    EXPECT_NE(s.view.m_strReport.find(" \r\n\r\n\r\nParticle 1   Frames 0-59\t"), std::string::npos);

    // Clear empties the edit and the report.
    ClickButton(*s.dlg, diffusion::kClear);
    EXPECT_EQ(s.view.m_strReport, "");
    EXPECT_EQ(s.Edit(), "");
}

TEST(DiffusionDialogTest, SaveWritesCrCrLfAndNothingOnCancel)
{
    DiffusionScene s(2);
    FileDialog::SetScripted(true);
    const std::string path = TempPath("diffusion_report.txt");
    std::remove(path.c_str());

    // Cancel writes nothing.
    FileDialog::QueueAnswer("");
    ClickButton(*s.dlg, diffusion::kSave);
    EXPECT_FALSE(std::ifstream(path).good());

    // A report of two lines: CR CR LF after each.
    s.dlg->SetReportText("first line\r\nsecond line\r\n");
    FileDialog::QueueAnswer(path);
    ClickButton(*s.dlg, diffusion::kSave);
    EXPECT_EQ(ReadFile(path), "first line\r\r\nsecond line\r\r\n");

    // What the user typed into the edit is saved.
    s.dlg->SetDlgItemText(diffusion::kReport, "typed\n");
    FileDialog::QueueAnswer(path);
    ClickButton(*s.dlg, diffusion::kSave);
    EXPECT_EQ(ReadFile(path), "typed\r\r\n");

    // Clear, then Save: an empty file.
    ClickButton(*s.dlg, diffusion::kClear);
    FileDialog::QueueAnswer(path);
    ClickButton(*s.dlg, diffusion::kSave);
    EXPECT_EQ(ReadFile(path), "");

    // A folder that does not exist: no file, no message, the program goes on.
    FileDialog::QueueAnswer(testing::TempDir() + "/no_such_folder/report.txt");
    ClickButton(*s.dlg, diffusion::kSave);
    FileDialog::SetScripted(false);
    std::remove(path.c_str());
}

TEST(DiffusionDialogTest, DroppedProjectsComputeTheReportOfTheFirst)
{
    DiffusionScene s(2);
    // As with every open stack, the Playback dialog is there, and the project keeps the last
    // frame as its current frame: the report covers the trajectories' 60 frames.
    s.view.OpenPlaybackDialog();
    s.doc.m_nCurrentFrame = 59;
    const std::string first = TempPath("diffusion_drop.prj");
    s.view.WriteProjectFile(first);
    for (int t = 0; t < 3; ++t)
        AddBrownianTrack(s.store(), 0, 59, 0.5, 900 + t);
    ASSERT_EQ(s.store().nParticleCount, 5);
    s.dlg->CheckDlgButton(diffusion::kAllTrajectories, 1);

    auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject*>(s.dlg)->event(&event);
    };
    // Three files: only the first is read, and the report is computed once.
    drop({QUrl::fromLocalFile(QString::fromStdString(first)),
          QUrl::fromLocalFile("/nonexistent/b.prj"), QUrl::fromLocalFile("/nonexistent/c.prj")});
    EXPECT_EQ(s.store().nParticleCount, 2);
    EXPECT_EQ(Count(s.view.m_strReport, "TYPE TRAJ."), 2u);
    EXPECT_EQ(s.view.m_strReport.substr(0, 4), "\r\n\r\n");

    // A file that is no project is refused with one message naming it: the list and the
    // report stay as they were.
    ClickButton(*s.dlg, diffusion::kClear);
    const std::string cleared = s.view.m_strReport;
    MsgBox::SetScripted(true);
    drop({QUrl::fromLocalFile("/nonexistent/b.prj")});
    ASSERT_EQ(MsgBox::Shown().size(), 1u);
    EXPECT_NE(MsgBox::Shown()[0].text.find("/nonexistent/b.prj"), std::string::npos);
    MsgBox::SetScripted(false);
    EXPECT_EQ(s.store().nParticleCount, 2);
    EXPECT_EQ(s.view.m_strReport, cleared);
    std::remove(first.c_str());
}

TEST(DiffusionDialogTest, EachTrajectoryGetsItsOwnDWhetherAllPeaksIsOnOrOff)
{
    // A slow and a fast Brownian trajectory (0.2 and 1.5 pixel per axis and frame).
    ReportScene s(60);
    AddBrownianTrack(s.store(), 0, 59, 0.2, 11);
    AddBrownianTrack(s.store(), 0, 59, 1.5, 12);
    s.view.OpenCurveDialog();
    ClickButton(*s.view.m_pCurveDlg, kCurveEdit);
    CDialEdit& dlg = *s.view.m_pDiffusionDlg;
    dlg.CheckDlgButton(diffusion::kAllTrajectories, 1);

    auto d14 = [&](int particle) {
        const std::string key = "Particle " + std::to_string(particle) + "   Frames";
        const size_t at = s.view.m_strReport.find(key);
        EXPECT_NE(at, std::string::npos) << particle;
        const size_t d = s.view.m_strReport.find("D14= ", at);
        return std::atof(s.view.m_strReport.c_str() + d + 5);
    };
    ClickButton(dlg, diffusion::kCompute);
    const double slow = d14(1), fast = d14(2);
    // D = sd^2 px^2 / (2 dt): 0.05 and 2.8 um2/s.
    EXPECT_GT(fast / slow, 10.0);

    // "All peaks" on in the Curve dialog changes neither value, and stays on afterwards.
    ClickButton(dlg, diffusion::kClear);
    ClickButton(*s.view.m_pCurveDlg, 1041);
    ASSERT_EQ(s.view.m_pCurveDlg->m_pCurve->m_bAllPeaks, 1);
    ClickButton(dlg, diffusion::kCompute);
    EXPECT_DOUBLE_EQ(d14(1), slow);
    EXPECT_DOUBLE_EQ(d14(2), fast);
    EXPECT_EQ(s.view.m_pCurveDlg->m_pCurve->m_bAllPeaks, 1);
}

TEST(DiffusionDialogTest, NoReportWithoutATrainedNetwork)
{
    DiffusionScene s(2);
    s.dlg->CheckDlgButton(diffusion::kAllTrajectories, 1);
    ClickButton(*s.dlg, diffusion::kCompute);
    const std::string before = s.view.m_strReport;
    ASSERT_EQ(Count(before, "TYPE TRAJ."), 2u);

    // The network's weights were never read: the command leaves the report as it was and
    // says why once, however often it is pressed.
    s.network.net.SetTrained(false);
    std::vector<std::string> messages;
    analysis::CNeuralNet::SetMessageSink([&](const std::string& m) { messages.push_back(m); });
    ClickButton(*s.dlg, diffusion::kCompute);
    ClickButton(*s.dlg, diffusion::kCompute);
    analysis::CNeuralNet::SetMessageSink(nullptr);
    EXPECT_EQ(s.view.m_strReport, before);
    EXPECT_EQ(s.dlg->GetReportText(), before);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Motion classification not run"), std::string::npos) << messages[0];
}
