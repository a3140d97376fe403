// The Alignment and Drift Correction dialogs on a view whose document holds a
// generated two-channel stack: controls, the fit through the view, the transform
// file, the warp of the frame loop, and the drift commands.
#include "app/analysiswindows/CDialVelocity.h"
#include "analysis/CurveData.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "imagelib/CpImage.h"
#include "platform/Services.h"
#include "tests/support/DocumentFixture.h"
#include "tests/tracking/TrackingFixture.h"
#include "app/trackingwindows/CDialAlign.h"
#include "app/trackingwindows/CDialEdit3.h"
#include "tracking/DriftCorrection.h"
#include "tracking/Transform.h"
#include "tracking/TransformFile.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>

#include <QTextLayout>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace align;

// Returns the file's bytes unchanged: binary mode keeps line ends as written, so the comparisons
// of text and of file length are exact. A file that can't be opened gives an empty string, not an
// error.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A document with a two-channel stack (channel 2 shifted by a known amount),
// its truth positions as trajectories (channel 1 first, then channel 2), and the
// view with scripted message boxes and file dialogs. Runs in a directory of its
// own, where "trans.txt" is written.
struct AlignScene {
    // Declared before the view, so the view, which is handed a pointer to it, is destroyed first.
    CzefoDoc doc;
    CzefoView3 view;
    synth::Stack stack;
    std::string dir, oldDir, path;

    // Each channel gets the given number of particles and a half image of the given width, so the
    // default image is 128 x 64 pixels. Channel 2 lies at channel 1 plus the shift; a fit that
    // maps it back therefore finds the opposite sign, (-3, 2) for the default (3, -2).
    explicit AlignScene(int pairs, double shiftX = 3.0, double shiftY = -2.0, int channelWidth = 64)
    {
        char cwd[4096];
        oldDir = getcwd(cwd, sizeof cwd) ? cwd : ".";
        // Counts the scenes of the whole process, so that tests building several scenes get a new
        // directory for each and mkdir doesn't meet an existing one.
        static int scenes = 0;
        dir = UniqueTempPath("align_dir" + std::to_string(++scenes));
        EXPECT_EQ(::mkdir(dir.c_str(), 0700), 0);
        EXPECT_EQ(::chdir(dir.c_str()), 0);
        synth::StackConfig c = QuietStack(channelWidth, 2, pairs, 11);
        c.height = 64;
        // Without diffusion the particles stand still, so the distance between partners is the
        // shift alone and the fit can be checked to 1e-3.
        c.diffusion = 0.0;
        c.margin = 14;
        c.minSeparation = 8;
        c.twoChannels = true;
        c.shiftX = shiftX;
        c.shiftY = shiftY;
        stack = synth::Generate(c);
        path = dir + "/two.spe";
        AttachSpeStack(doc, stack, path);
        view.SetDocument(&doc);
        // One pass per channel rather than one over all rows: with n pairs, particle k and
        // particle n + k are then partners. The fit test relies on this when it compares tracks k
        // and 6 + k.
        for (int channel : {1, 2})
            for (const synth::TruthRow& r : stack.truth)
                if (r.frame == 0 && r.channel == channel)
                    AddTrack(float(r.x), float(r.y));
        MsgBox::SetScripted(true);
        FileDialog::SetScripted(true);
        // The transform lives in globals that outlast a scene. Without clearing them, a test that
        // expects zeros after a refused fit or load would see the result of an earlier test.
        std::fill(tracking::TransformParams, tracking::TransformParams + 20, 0.0);
        std::fill(tracking::TransformFreeFlags, tracking::TransformFreeFlags + 20, 0);
    }
    // The order matters: the files go first because rmdir removes only an empty directory, and the
    // process leaves the directory before it is deleted. Only the transform text and the stack are
    // removed here, so a test that writes another file has to delete it itself; the result of
    // rmdir isn't checked, and a leftover would go unnoticed.
    ~AlignScene()
    {
        MsgBox::SetScripted(false);
        FileDialog::SetScripted(false);
        std::remove((dir + "/trans.txt").c_str());
        std::remove(path.c_str());
        EXPECT_EQ(::chdir(oldDir.c_str()), 0);
        ::rmdir(dir.c_str());
    }
    // Adds a trajectory that exists in frame 0 only, at the end of the list. Called after
    // construction it makes the halves uneven, since the new particle has no partner.
    void AddTrack(float x, float y)
    {
        tracking::TrackStore& s = *doc.m_pTrackStore;
        const int i = s.AppendParticle();
        s.ParticleList[i].firstFrame = 0;
        s.ParticleList[i].lastFrame = 0;
        s.ParticleList[i].points[0].x = x;
        s.ParticleList[i].points[0].y = y;
    }
    // Goes through the view's menu command, so each call also shows the dialog again. The view
    // keeps the dialog; the reference is to that one object.
    CDialAlign& Dialog()
    {
        view.OnAlignment();
        return *view.m_pAlignmentDlg;
    }
};

// Presses a button as a user would: QAbstractButton::click toggles a checkable button, runs its
// handlers before returning, and does nothing on a disabled one. Model controls must therefore be
// unlocked by Reset before they are clicked again. The ASSERT leaves only this helper, not the
// calling test.
void Click(::Dialog& d, int id)
{
    auto* b = qobject_cast<QAbstractButton*>(d.GetDlgItem(id));
    ASSERT_NE(b, nullptr) << id;
    b->click();
}

// Setting the value from code doesn't emit sliderReleased, so the signal is emitted by hand after
// the new position is in place.
void Release(::Dialog& d, int id, int pos)
{
    auto* s = qobject_cast<QSlider*>(d.GetDlgItem(id));
    ASSERT_NE(s, nullptr) << id;
    s->setValue(pos);
    emit s->sliderReleased();
}

// Copies the texts of the message boxes recorded so far, oldest first. Tests compare the whole
// list, so a loop over several cases has to clear the record between them.
std::vector<std::string> Messages()
{
    std::vector<std::string> out;
    for (const ShownMessage& m : MsgBox::Shown())
        out.push_back(m.text);
    return out;
}

// The controls that choose or start a fit. They are locked together while a transform is applied,
// whether fitted or loaded from a file, and freed by Reset.
const int kModelControls[] = {kFit, kNoAlign, kTwoHalves, kShift, kRotate, kStretch, kShear, kOptic};

} // namespace

// Checks the state on opening, then that each control writes its field at once: brightness at 50
// gives 2.0 and contrast at 50 gives 0.5.
TEST(AlignDialog, OpensOnceWithShiftTickedAndDisplayControlsWriteTheDocument)
{
    AlignScene sc(4);
    CDialAlign& d = sc.Dialog();
    EXPECT_EQ(&sc.Dialog(), &d) << "created once, shown again";
    EXPECT_EQ(d.windowTitle().toStdString(), "Alignment");
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.IsDlgButtonChecked(kShift), 1);
    EXPECT_EQ(d.IsDlgButtonChecked(kRotate), 0);
    EXPECT_EQ(d.GetSliderPos(kBrightness), 25);
    EXPECT_EQ(d.GetSliderPos(kContrast), 0);

    Release(d, kBrightness, 50);
    EXPECT_FLOAT_EQ(sc.doc.m_fBrightness, 2.0f);
    Release(d, kContrast, 50);
    EXPECT_FLOAT_EQ(sc.doc.m_fContrast, 0.5f);

    // Pairs each check box with the document field it drives. Clicking twice shows that the field
    // follows the box both ways, and leaves it clear before the next box is tried.
    struct Box {
        int id;
        uint8_t CzefoDoc::*field;
    } boxes[] = {
        {kMergeColors, &CzefoDoc::m_bMergeColors}, {kMultiColor, &CzefoDoc::m_bMultiColor},
        {kRedBlue, &CzefoDoc::m_bRedBlue},         {kInverseColor, &CzefoDoc::m_bInverseColor},
        {kFixLeft, &CzefoDoc::m_bFixLeft},         {kFixRight, &CzefoDoc::m_bFixRight},
        {kSuperposed, &CzefoDoc::m_bSuperposed},
    };
    for (const Box& b : boxes) {
        Click(d, b.id);
        EXPECT_EQ(sc.doc.*b.field, 1) << b.id;
        Click(d, b.id);
        EXPECT_EQ(sc.doc.*b.field, 0) << b.id;
    }
    Click(d, kViewPeaks);
    EXPECT_EQ(sc.view.m_bViewPeaks, 1);
    Click(d, kAdaptBrightness);
    EXPECT_EQ(sc.doc.m_bAdaptBrightness, 1);

    Click(d, kTwoHalves);
    EXPECT_EQ(sc.doc.m_nChannelMode, 2);
    Click(d, kNoAlign);
    EXPECT_EQ(sc.doc.m_nChannelMode, 0);
    EXPECT_EQ(d.IsDlgButtonChecked(kTwoHalves), 0);

    Click(d, kClose);
    EXPECT_FALSE(d.isVisible());
}

TEST(AlignDialog, KeysAndTheCloseBox)
{
    AlignScene sc(1);
    CDialAlign& a = sc.Dialog();
    sc.view.OnDriftCorrection();
    CDialEdit3& drift = *sc.view.m_pDriftDlg;
    // sendEvent delivers the key straight to the given window, whatever has the focus, and returns
    // after it was handled. The event can therefore live on the stack.
    auto press = [](QWidget& w, int key) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &e);
    };
    press(a, Qt::Key_Escape);
    EXPECT_TRUE(a.isVisible()) << "Esc does nothing";
    press(a, Qt::Key_Return);
    EXPECT_FALSE(a.isVisible()) << "Enter presses Close";
    // Enter has just hidden the dialog, so it is shown again to give the close box a visible
    // window to act on.
    sc.view.OnAlignment();
    a.close();
    EXPECT_FALSE(a.isVisible());
    EXPECT_EQ(sc.view.m_pAlignmentDlg, &a) << "hidden, not destroyed";

    // Unlike the Alignment dialog, this one is hidden by Esc as well as by Enter.
    press(drift, Qt::Key_Escape);
    EXPECT_FALSE(drift.isVisible());
    sc.view.OnDriftCorrection();
    EXPECT_TRUE(drift.isVisible());
    press(drift, Qt::Key_Return);
    EXPECT_FALSE(drift.isVisible());
}

// The channel layout reaches into another dialog: "no alignment" unticks and disables the Curve
// dialog's box and clears the flag of its curve, and "two halves" enables the box again.
TEST(AlignDialog, LayoutRadiosSwitchTheCurveDialogsWindowOneBox)
{
    AlignScene sc(2);
    sc.view.OpenCurveDialog();
    CDialVelocity* curve = sc.view.m_pCurveDlg;
    ASSERT_NE(curve, nullptr);
    const int kWindow1 = 1186;
    // Both the box and the curve's own flag are set beforehand, so that the clearing of each one
    // can be seen separately.
    curve->CheckDlgButton(kWindow1, 1);
    ASSERT_NE(sc.view.m_pCurveDlgCurve, nullptr);
    sc.view.m_pCurveDlgCurve->m_bWindow1 = 1;
    CDialAlign& d = sc.Dialog();
    Click(d, kNoAlign);
    EXPECT_EQ(curve->IsDlgButtonChecked(kWindow1), 0);
    EXPECT_FALSE(curve->GetDlgItem(kWindow1)->isEnabled());
    EXPECT_EQ(sc.view.m_pCurveDlgCurve->m_bWindow1, 0);
    Click(d, kTwoHalves);
    EXPECT_TRUE(curve->GetDlgItem(kWindow1)->isEnabled());
}

TEST(AlignDialog, GridOfTheDisplayImage)
{
    AlignScene sc(2, 3.0, -2.0, 256); // a 512-pixel-wide image: step 25
    CDialAlign& d = sc.Dialog();
    Click(d, kGrid);
    EXPECT_EQ(sc.doc.m_bShowGrid, 1);
    ASSERT_GT(sc.view.m_nGridLeftCount, 0);
    ASSERT_GT(sc.view.m_nGridRightCount, 0);
    EXPECT_EQ(sc.view.m_fGridLeft[0][0], 1.f);
    EXPECT_EQ(sc.view.m_fGridLeft[3][0], 26.f);
    float maxX = 0;
    // Only segments with the same x at both ends, the vertical ones, count towards the maximum.
    // They stand at 1 + 25 n: n = 10 gives 251, and the next, 276, would lie beyond the 256-pixel
    // left half.
    for (int k = 0; k < sc.view.m_nGridLeftCount; ++k)
        if (sc.view.m_fGridLeft[0][k] == sc.view.m_fGridLeft[2][k])
            maxX = std::max(maxX, sc.view.m_fGridLeft[0][k]);
    EXPECT_EQ(maxX, 251.f);
    Click(d, kGrid);
    EXPECT_EQ(sc.doc.m_bShowGrid, 0);
}

TEST(AlignDialog, FitThroughTheViewAlignsTheChannelsAndResetUndoesIt)
{
    AlignScene sc(6, 3.0, -2.0);
    // A region whose test polygon has one vertex in each half.
    sc.view.m_ptRegionMapped.assign(2, POINT{0, 0});
    // The image is 128 pixels wide, so x = 10 lies in the left half and must stay, while x = 100
    // lies in the right half and is transformed to about (97, 22). A fitted shift of -3.0001 would
    // give 96.9999, truncated to 96, hence the tolerance of one pixel.
    sc.view.m_ptRegionMapped[0] = POINT{10, 20};
    sc.view.m_ptRegionMapped[1] = POINT{100, 20};
    sc.view.m_nRegionPoints = 2;
    CDialAlign& d = sc.Dialog();
    Click(d, kTwoHalves);
    Click(d, kFit);
    EXPECT_TRUE(Messages().empty());
    ASSERT_GE(sc.view.m_ptRegion.size(), 2u);
    EXPECT_EQ(sc.view.m_ptRegion[0].x, 10);
    // The right-half vertex goes through the transform (shifted by (-3, 2), truncated).
    EXPECT_NEAR(sc.view.m_ptRegion[1].x, 97, 1);
    EXPECT_NEAR(sc.view.m_ptRegion[1].y, 22, 1);
    EXPECT_EQ(sc.doc.m_nChannelMode, 2);
    EXPECT_EQ(sc.doc.m_bAlignOn, 1);
    EXPECT_EQ(sc.doc.m_bTwoChannels, 1);
    // The fit ticks "Apply" itself and locks the model controls, so the model can't be changed
    // under a transform in use.
    EXPECT_EQ(d.IsDlgButtonChecked(kApply), 1);
    for (int id : kModelControls)
        EXPECT_FALSE(d.GetDlgItem(id)->isEnabled()) << id;
    EXPECT_NEAR(tracking::TransformParams[0], -3.0, 1e-3);
    EXPECT_NEAR(tracking::TransformParams[1], 2.0, 1e-3);
    const std::string chi2 = d.GetDlgItemText(kChi2);
    EXPECT_NE(chi2.find('e'), std::string::npos) << chi2;
    // The expected text is built from the fitted values, not from -3 and 2, because the file shows
    // six decimals and the fit is only close to the true shift. With only the shift ticked, the
    // file holds just these two lines.
    char expected[128];
    std::snprintf(expected, sizeof expected, "SHIFTX : %f\nSHIFTY : %f\n", tracking::TransformParams[0],
                  tracking::TransformParams[1]);
    EXPECT_EQ(ReadText(sc.dir + "/trans.txt"), expected);

    // Every channel-2 particle maps onto its partner's place in the right half.
    const float half = float(sc.stack.width / 2);
    for (int k = 0; k < 6; ++k) {
        const tracking::TrackPoint& p1 = sc.doc.m_pTrackStore->ParticleList[k].points[0];
        const tracking::TrackPoint& p2 = sc.doc.m_pTrackStore->ParticleList[6 + k].points[0];
        // The mapping writes through its pointers, so it is given copies and the stored trajectory
        // stays as it was. The result keeps the half-width offset: a partner at x = 20 in channel
        // 1 must come out at 20 + 64 = 84.
        float x = p2.x, y = p2.y;
        sc.view.MapChannel2PointHalfWidth(&x, &y);
        EXPECT_NEAR(x, p1.x + half, 1e-3);
        EXPECT_NEAR(y, p1.y, 1e-3);
    }
    // The frame loop warped channel 2 onto channel 1: the right half of the aligned
    // frame peaks where channel 1 peaks, shifted by half the width.
    const int W = sc.stack.width;
    const tracking::TrackPoint& p1 = sc.doc.m_pTrackStore->ParticleList[0].points[0];
    const int px = int(std::lround(p1.x)), py = int(std::lround(p1.y));
    // Frames are stored row by row, W values to a row. Unwarped, the particle would sit 3 pixels
    // right of this place and 2 rows up, closer to the "away" pixel than to this one; the large
    // difference asked for below therefore shows that the pixels were moved, not just the
    // coordinates.
    const float peak = sc.doc.m_pSecondCopy[size_t(py) * W + size_t(px) + size_t(W / 2)];
    const float away = sc.doc.m_pSecondCopy[size_t(py) * W + size_t(px + 4) + size_t(W / 2)];
    EXPECT_GT(peak, away + 300.f);

    Click(d, kReset);
    EXPECT_EQ(sc.doc.m_bAlignOn, 0);
    EXPECT_EQ(sc.doc.m_bTwoChannels, 0);
    EXPECT_EQ(sc.view.m_ptRegion[1].x, 100) << "without the transform the region is the test polygon";
    EXPECT_EQ(d.IsDlgButtonChecked(kApply), 0);
    for (int id : kModelControls)
        EXPECT_TRUE(d.GetDlgItem(id)->isEnabled()) << id;
    EXPECT_NEAR(tracking::TransformParams[0], -3.0, 1e-3) << "the transform is kept through Reset";
    // With the alignment off the mapping must leave a point exactly as it is, although the fitted
    // parameters are still there. Only x is compared, so the y passed in is arbitrary.
    float x = sc.doc.m_pTrackStore->ParticleList[6].points[0].x, y = 20.f;
    const float x0 = x;
    sc.view.MapChannel2PointHalfWidth(&x, &y);
    EXPECT_EQ(x, x0);
}

// Each block has a scene of its own, hence fresh parameters, controls and messages.
TEST(AlignDialog, FitRefusesTooFewPairsAndUnevenHalves)
{
    {
        AlignScene sc(5);
        CDialAlign& d = sc.Dialog();
        // Shift is already ticked on opening, so this adds the rotation to it. The scene has five
        // pairs, one short of the six needed.
        Click(d, kRotate); // rotation and shift: five parameters, six pairs needed
        Click(d, kTwoHalves);
        Click(d, kFit);
        EXPECT_EQ(Messages(), std::vector<std::string>{" You need 6 peaks for this operation ..."});
        EXPECT_EQ(sc.doc.m_bAlignOn, 0) << "no transform, no alignment";
        // Flag 2 stays 0 although the rotation is ticked: a refused fit leaves no trace of the
        // chosen model in the shared transform.
        EXPECT_EQ(tracking::TransformFreeFlags[2], 0);
        EXPECT_TRUE(d.GetDlgItem(kFit)->isEnabled());
        EXPECT_EQ(d.GetDlgItemText(kChi2), "");
    }
    {
        AlignScene sc(4);
        // Now five particles stand left and four right. Either half has the three peaks a shift
        // asks for, so it is the unequal count that is refused, with the same message.
        sc.AddTrack(10.f, 10.f); // a fifth particle on the left only
        CDialAlign& d = sc.Dialog();
        Click(d, kTwoHalves);
        Click(d, kFit);
        EXPECT_EQ(Messages(), std::vector<std::string>{" You need 3 peaks for this operation ..."});
    }
    {
        AlignScene sc(6);
        CDialAlign& d = sc.Dialog();
        Click(d, kNoAlign);
        // The click above has already set the mode to 0; an odd value is put in so that the 0
        // found afterwards can only come from "Fit" itself. With no layout chosen, "Fit" neither
        // aligns nor complains, even with enough pairs.
        sc.doc.m_nChannelMode = 7;
        Click(d, kFit);
        EXPECT_EQ(sc.doc.m_nChannelMode, 0);
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(sc.doc.m_bAlignOn, 0);
    }
}

TEST(AlignDialog, TransformFileRoundTripThroughTheButtons)
{
    AlignScene sc(6);
    CDialAlign& d = sc.Dialog();
    Click(d, kTwoHalves);
    Click(d, kFit);
    ASSERT_EQ(sc.doc.m_bAlignOn, 1);
    const double sx = tracking::TransformParams[0], sy = tracking::TransformParams[1];
    const std::string file = sc.dir + "/shift.trf";
    // The answer is queued before the click, because the file dialog is asked while the click is
    // being handled.
    FileDialog::QueueAnswer(file);
    Click(d, kSaveFile);
    const std::string bytes = ReadText(file);
    // Pins the size of the saved layout: a field added or resized would show up here.
    ASSERT_EQ(bytes.size(), 544u);

    // Reset comes first because the locked controls ignore clicks. It keeps the transform, so the
    // globals are zeroed by hand, and the rotation and "no alignment" are then chosen so that
    // loading has to put back the model, the layout and the values.
    Click(d, kReset);
    std::fill(tracking::TransformParams, tracking::TransformParams + 20, 0.0);
    std::fill(tracking::TransformFreeFlags, tracking::TransformFreeFlags + 20, 0);
    Click(d, kRotate);
    Click(d, kNoAlign);
    sc.doc.m_nChannelMode = 0;
    FileDialog::QueueAnswer(file);
    Click(d, kOpenFile);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(tracking::TransformFreeFlags[0], 1);
    EXPECT_EQ(tracking::TransformFreeFlags[1], 1);
    EXPECT_EQ(tracking::TransformFreeFlags[2], 0);
    // Compared exactly, not within a tolerance: the file must return the very doubles that were
    // saved.
    EXPECT_EQ(tracking::TransformParams[0], sx);
    EXPECT_EQ(tracking::TransformParams[1], sy);
    EXPECT_EQ(d.IsDlgButtonChecked(kShift), 1);
    EXPECT_EQ(d.IsDlgButtonChecked(kRotate), 0);
    EXPECT_EQ(d.IsDlgButtonChecked(kTwoHalves), 1);
    for (int id : kModelControls)
        EXPECT_FALSE(d.GetDlgItem(id)->isEnabled()) << id;
    EXPECT_EQ(sc.doc.m_nChannelMode, 2);
    EXPECT_EQ(sc.doc.m_bAlignOn, 1);
    EXPECT_EQ(sc.doc.m_bTwoChannels, 1);
    EXPECT_EQ(sc.view.m_bTransformLoaded, 1);

    // A cancelled dialog does nothing.
    Click(d, kOpenFile);
    // The one queued answer was used up by the first load, so the second click got no file name.
    EXPECT_TRUE(Messages().empty());
    std::remove(file.c_str());
}

TEST(AlignDialog, ForeignOrMismatchedFilesChangeNothing)
{
    AlignScene sc(2);
    CDialAlign& d = sc.Dialog();
    tracking::TransformFileData other;
    // The file is well formed but made for another image size than the scene's 128 x 64. Its flag
    // and its 42.0 would be visible in the globals if any part of it were taken over before the
    // size was checked.
    other.width = 512; // saved for a 512 x 512 stack
    other.height = 512;
    other.flags[0] = 1;
    other.params[0] = 42.0;
    const std::string mismatched = sc.dir + "/other.trf", text = sc.dir + "/notes.txt";
    ASSERT_TRUE(tracking::WriteTransformFile(mismatched, other));
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the loop reads it.
    std::ofstream(text) << "just some text\n";
    struct Case {
        std::string path, message;
    } cases[] = {
        {mismatched, "Image size and image reference size differ !!!"},
        {text, "Not a transform file !!!"},
    };
    for (const Case& c : cases) {
        MsgBox::ClearShown();
        // Called directly, past the file dialog, so no answer needs to be queued.
        d.LoadTransformFile(c.path.c_str());
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(tracking::TransformFreeFlags[0], 0);
        EXPECT_EQ(tracking::TransformParams[0], 0.0);
        EXPECT_EQ(sc.doc.m_bAlignOn, 0);
        EXPECT_TRUE(d.GetDlgItem(kFit)->isEnabled());
    }
    std::remove(mismatched.c_str());
    std::remove(text.c_str());
}

// One particle moves exactly one pixel per frame in x, so its drift at frame f is f pixels, and
// the correction must bring it back to its starting place.
TEST(DriftDialog, ComputeApplyAndSaveThroughTheDialog)
{
    AlignScene sc(1);
    tracking::TrackStore& s = *sc.doc.m_pTrackStore;
    // Drops the trajectories the scene made, so that the particle added next is number 0 and the
    // only one selected.
    s.Clear();
    const int i = s.AppendParticle();
    s.ParticleList[i].firstFrame = 0;
    s.ParticleList[i].lastFrame = 4;
    for (int f = 0; f <= 4; ++f) {
        s.ParticleList[i].points[f].x = 10.f + f;
        s.ParticleList[i].points[f].y = 20.f;
    }
    sc.view.m_fPixelSize = 0.1f;
    sc.view.OnDriftCorrection();
    CDialEdit3* d = sc.view.m_pDriftDlg;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle().toStdString(), "Drift Correction");
    sc.view.OnDriftCorrection();
    EXPECT_EQ(sc.view.m_pDriftDlg, d);

    Click(*d, drift::kSelectAll);
    Click(*d, drift::kCompute);
    // Computing only prepares the correction and marks it as pending; the positions change when it
    // is applied, which clears the mark.
    EXPECT_EQ(sc.view.m_bDriftPending, 1);
    EXPECT_NE(sc.view.m_strDriftReport.find("\r\n\r\n  1 (0)\t"), std::string::npos);
    const std::string shown = d->GetDlgItemText(drift::kReport);
    EXPECT_NE(shown.find("1 Selected particles for drift correction"), std::string::npos);
    // The view keeps the report with "\r\n" line ends, while the text box must show it without the
    // carriage returns.
    EXPECT_EQ(shown.find('\r'), std::string::npos);

    const std::string table = sc.dir + "/drift.txt";
    FileDialog::QueueAnswer(table);
    Click(*d, drift::kSave);
    // The table is relative to the first frame and in pixels: at frame 4, 14 - 10 gives 4.0000,
    // not scaled by the pixel size of 0.1.
    EXPECT_EQ(ReadText(table), "Frame\tX\tY\n\n0\t0.0000\t0.0000\n1\t1.0000\t0.0000\n2\t2.0000\t0.0000\n"
                               "3\t3.0000\t0.0000\n4\t4.0000\t0.0000\n");
    EXPECT_EQ(std::string(d->FileNameDrift), table);

    Click(*d, drift::kApply);
    EXPECT_EQ(sc.view.m_bDriftPending, 0);
    // The drift of 4 pixels is taken off the last position: 14 - 4 = 10, the x of frame 0.
    EXPECT_FLOAT_EQ(s.ParticleList[0].points[4].x, 10.f);
    std::remove(table.c_str());
}

namespace {

// Left edges, in pixels, of the tab-separated fields of one line of a report box, laid out
// as the box lays it out; empty fields are left out.
std::vector<double> FieldStarts(QPlainTextEdit& box, const QString& line)
{
    // The line is laid out again with the box's own font and text option, which carries the tab
    // stops; with other settings the positions would not be those on screen.
    QTextLayout layout(line, box.font());
    layout.setTextOption(box.document()->defaultTextOption());
    layout.beginLayout();
    QTextLine l = layout.createLine();
    // Wide enough that nothing wraps: only one line is created, and every field has to be on it.
    l.setLineWidth(100000);
    layout.endLayout();
    std::vector<double> starts;
    // A field starts at a character other than a tab that is first or follows a tab. For "a", two
    // tabs and "b" these are the indices 0 and 3, so the empty field between them adds nothing.
    for (int i = 0; i < line.size(); ++i)
        if (line[i] != '\t' && (i == 0 || line[i - 1] == '\t'))
            starts.push_back(l.cursorToX(i));
    return starts;
}

} // namespace

TEST(DriftDialog, ReportHeadingsStandOverTheirValues)
{
    AlignScene sc(1);
    tracking::TrackStore& s = *sc.doc.m_pTrackStore;
    s.Clear();
    for (int k = 0; k < 2; ++k) {
        const int i = s.AppendParticle();
        s.ParticleList[i].firstFrame = 0;
        s.ParticleList[i].lastFrame = 9;
        for (int f = 0; f <= 9; ++f) {
            // The positions vary from frame to frame, so the spreads aren't zero, and have three
            // digits, so the columns are tested with wide values.
            s.ParticleList[i].points[f].x = 100.f + 37.f * k + float(f % 3) * 17.f;
            s.ParticleList[i].points[f].y = 200.f + float(f % 4) * 23.f;
        }
    }
    sc.view.m_fPixelSize = 1.6f;
    sc.view.OnDriftCorrection();
    CDialEdit3& d = *sc.view.m_pDriftDlg;
    Click(d, drift::kSelectAll);
    Click(d, drift::kCompute);
    auto* box = qobject_cast<QPlainTextEdit*>(d.GetDlgItem(drift::kReport));
    ASSERT_NE(box, nullptr);
    const QStringList lines = box->toPlainText().split('\n');
    QString heading, row;
    for (const QString& l : lines) {
        if (l.startsWith("Particle\t"))
            heading = l;
        else if (l.startsWith("  2 ("))
            row = l;
    }
    ASSERT_FALSE(heading.isEmpty());
    ASSERT_FALSE(row.isEmpty());
    // Heading fields: Particle, (Selected), X, Y, Stdx, Stdy, Before, Stdx, Stdy, After.
    // Row fields: particle, x, y, spreads before (x, y), spreads after (x, y).
    const std::vector<double> h = FieldStarts(*box, heading), r = FieldStarts(*box, row);
    // The counts must hold before the fixed indices below are used on the two lists.
    ASSERT_EQ(h.size(), 10u);
    ASSERT_EQ(r.size(), 7u);
    // Heading index, then row index. Headings 1, 6 and 9, "(Selected)", "Before" and "After", have
    // no value under them, so the row index falls one behind after the first and two behind after
    // "Before".
    const std::pair<int, int> pairs[] = {{0, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {7, 5}, {8, 6}};
    for (const auto& [hi, ri] : pairs)
        EXPECT_NEAR(h[size_t(hi)], r[size_t(ri)], 3.0) << "heading field " << hi << " over value " << ri;
    // The whole row stays on one line of the box.
    EXPECT_LT(FieldStarts(*box, heading).back() + 90, box->width());
}
