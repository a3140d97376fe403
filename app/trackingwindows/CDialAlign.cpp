// The Alignment dialog.
#include "app/trackingwindows/CDialAlign.h"

#include "app/analysiswindows/CDialVelocity.h"
#include "analysis/CurveData.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "imagelib/CpImage.h"
#include "platform/Services.h"
#include "tracking/Alignment.h"
#include "app/trackingwindows/DialPlay2.h"
#include "tracking/Transform.h"
#include "tracking/TransformFile.h"

#include <QCloseEvent>
#include <QSlider>

#include <algorithm>
#include <cstdio>
#include <mutex>

using namespace align;

namespace {

// The term boxes in the order of the transform file's check states.
const int kTermBoxes[5] = {kRotate, kShift, kStretch, kShear, kOptic};
// The order is part of the transform file: these radios use checks[0..3] and the term boxes
// checks[4..8]. Reordering either array would assign the ticks of saved files to other controls.
const int kLayoutRadios[4] = {kNoAlign, kTwoHalves, kThreeParts, kFourParts};

} // namespace

CDialAlign::CDialAlign(CzefoView3* view) : Dialog(158), m_pView(view) {}

CzefoDoc* CDialAlign::Doc() const { return m_pView ? m_pView->GetDocument() : nullptr; }

bool CDialAlign::OnInitDialog()
{
    OnClicked(kClose, [this] { hide(); });
    OnClicked(kNoAlign, [this] { OnNoAlign(); });
    OnClicked(kTwoHalves, [this] { OnTwoHalves(); });
    OnClicked(kThreeParts, [this] { OnMoreParts(kThreeParts); });
    OnClicked(kFourParts, [this] { OnMoreParts(kFourParts); });
    OnClicked(kGrid, [this] { MakeGridSegments(); });
    OnClicked(kSuperposed, [this] {
        if (CzefoDoc* doc = Doc())
            doc->m_bSuperposed = uint8_t(IsDlgButtonChecked(kSuperposed));
        RedrawCurrentFrame(0, true);
    });
    OnClicked(kViewPeaks, [this] {
        m_pView->m_bViewPeaks = uint8_t(IsDlgButtonChecked(kViewPeaks));
        RenderAndUpdate();
    });
    OnDisplayBox(kMergeColors, &CzefoDoc::m_bMergeColors);
    OnDisplayBox(kMultiColor, &CzefoDoc::m_bMultiColor);
    OnDisplayBox(kRedBlue, &CzefoDoc::m_bRedBlue);
    OnDisplayBox(kInverseColor, &CzefoDoc::m_bInverseColor);
    OnClicked(kFixLeft, [this] { OnFix(kFixLeft); });
    OnClicked(kFixRight, [this] { OnFix(kFixRight); });
    OnClicked(kAdaptBrightness, [this] {
        if (CzefoDoc* doc = Doc())
            doc->m_bAdaptBrightness = IsDlgButtonChecked(kAdaptBrightness);
        RedrawCurrentFrame(1, false);
    });
    // The sliders act on release, so the image is rendered once for a drag and not at each step.
    for (int id : {kContrast, kBrightness})
        if (auto* slider = qobject_cast<QSlider*>(GetDlgItem(id)))
            connect(slider, &QSlider::sliderReleased, this, [this, id] { OnSliderReleased(id); });
    OnClicked(kApply, [this] { OnApplyTransform(); });
    OnClicked(kFit, [this] { OnFit(); });
    OnClicked(kReset, [this] { OnReset(); });
    OnClicked(kOpenFile, [this] {
        std::string path;
        if (FileDialog::GetOpenPath(path))
            LoadTransformFile(path.c_str());
    });
    OnClicked(kSaveFile, [this] {
        std::string path;
        if (FileDialog::GetSavePath(path))
            SaveTransformFile(path.c_str());
    });

    CheckDlgButton(kShift, 1);
    // Position 25 stands for a brightness of 1.0 in OnSliderReleased (25 * 0.04). Nothing is
    // stored in the document here.
    SetSliderPos(kBrightness, 25);
    return true;
}

// Closing only hides the dialog. FitTransform and the handlers read the boxes as their settings,
// so these have to survive.
void CDialAlign::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}

// One handler serves several boxes: the member pointer names the document flag that receives the
// tick. These flags need just a new rendering, not new processing of the frame.
void CDialAlign::OnDisplayBox(int id, unsigned char CzefoDoc::*field)
{
    OnClicked(id, [this, id, field] {
        if (CzefoDoc* doc = Doc())
            doc->*field = uint8_t(IsDlgButtonChecked(id));
        RenderAndUpdate();
    });
}

void CDialAlign::OnFix(int id)
{
    const int ticked = IsDlgButtonChecked(id);
    if (CzefoDoc* doc = Doc())
        (id == kFixLeft ? doc->m_bFixLeft : doc->m_bFixRight) = uint8_t(ticked);
    // Ticking computes the display range once, after the flag is stored and before the redraw.
    // Unticking just stores the flag and redraws.
    if (ticked)
        m_pView->ComputeDisplayRange();
    RedrawCurrentFrame(1, false);
}

void CDialAlign::OnSliderReleased(int id)
{
    if (CzefoDoc* doc = Doc()) {
        const int pos = GetSliderPos(id);
        // Contrast counts in hundredths and brightness in steps of 0.04: position 50 means 0.5 or
        // 2.0.
        if (id == kContrast)
            doc->m_fContrast = float(pos) * 0.01f;
        else
            doc->m_fBrightness = float(pos) * 0.04f;
    }
    RenderAndUpdate();
}

// Without an image the arguments are left untouched, so callers that ignore the result set them to
// 0 first. The result is true only for a width above 1, so that the image can be split in two
// halves.
bool CDialAlign::ImageSize(int& width, int& height) const
{
    CzefoDoc* doc = Doc();
    CpImage* image = doc ? doc->GetImage() : nullptr;
    if (!image)
        return false;
    width = int(image->GetWidth());
    height = int(image->GetHeight());
    return width > 1 && height > 0;
}

void CDialAlign::RedrawCurrentFrame(int show, bool repaint)
{
    // While playback runs, the current frame is not processed from here; the repaint, if asked
    // for, still happens.
    const bool playing = m_pView->m_pPlaybackDlg && m_pView->m_pPlaybackDlg->IsPlaying();
    if (!playing && Doc())
        m_pView->ProcessFrames(-1, 0, show, 0, -2);
    if (repaint)
        m_pView->RefreshView();
}

void CDialAlign::RenderAndUpdate()
{
    m_pView->RenderFrameImage();
    if (CzefoDoc* doc = Doc())
        doc->UpdateAllViews(nullptr);
}

void CDialAlign::MapRegion(int mode)
{
    CzefoView3& v = *m_pView;
    // Limited by the mapped buffer, so that the count cannot lead past its end.
    const int count = std::min<int>(v.m_nRegionPoints, int(v.m_ptRegionMapped.size()));
    if (count > 0)
        v.SetRegionPolygon(v.m_ptRegionMapped.data(), count, mode);
}

void CDialAlign::OnNoAlign()
{
    CheckRadioButton(kNoAlign, kNoAlign, kNoAlign);
    for (int id : {kTwoHalves, kThreeParts, kFourParts})
        CheckDlgButton(id, 0);
    if (CzefoDoc* doc = Doc())
        doc->m_nChannelMode = 0;
    RedrawCurrentFrame(1, false);
    // The second intensity curve needs a second half. Its box is cleared as well as disabled, so
    // no tick is left behind, and the curves are then computed again; OnTwoHalves enables it once
    // more.
    if (CDialVelocity* curve = m_pView->m_pCurveDlg) {
        curve->CheckDlgButton(curvedlg::kIntensityWindow1, 0);
        curve->EnableDlgItem(curvedlg::kIntensityWindow1, false);
        if (m_pView->m_pCurveDlgCurve)
            m_pView->m_pCurveDlgCurve->m_bWindow1 = 0;
        m_pView->ComputeTrajectoryCurves(1);
    }
}

void CDialAlign::OnTwoHalves()
{
    for (int id : kLayoutRadios)
        CheckDlgButton(id, id == kTwoHalves);
    if (CDialVelocity* curve = m_pView->m_pCurveDlg) {
        curve->EnableDlgItem(curvedlg::kIntensityWindow1, true);
        m_pView->ComputeTrajectoryCurves(1);
    }
    if (CzefoDoc* doc = Doc())
        doc->m_nChannelMode = 2;
    RedrawCurrentFrame(1, false);
}

void CDialAlign::OnMoreParts(int id)
{
    for (int other : kLayoutRadios)
        CheckDlgButton(other, other == id);
    if (CzefoDoc* doc = Doc())
        doc->m_nChannelMode = id == kThreeParts ? 3 : 4;
    RenderAndUpdate();
}

// Called with false after a fit, so that the boxes keep showing the terms of the transform in use,
// and with true by OnReset. Enabling leaves kThreeParts and kFourParts as they are.
void CDialAlign::EnableModelControls(bool enable)
{
    for (int id : {kFit, kNoAlign, kTwoHalves})
        EnableDlgItem(id, enable);
    if (!enable)
        for (int id : {kThreeParts, kFourParts})
            EnableDlgItem(id, false);
    for (int id : kTermBoxes)
        EnableDlgItem(id, enable);
}

// Both flags are cleared before the region, the positions and the frame are brought up to date,
// since those steps work from the document's state. The transform's parameters are not erased.
void CDialAlign::OnReset()
{
    EnableModelControls(true);
    if (CzefoDoc* doc = Doc()) {
        doc->m_bAlignOn = 0;
        doc->m_bTwoChannels = 0;
    }
    MapRegion(0);
    CheckDlgButton(kApply, 0);
    m_pView->AlignParticlePositions(1);
    RedrawCurrentFrame(0, true);
}

void CDialAlign::OnFit()
{
    // The old transform is switched off first, so the new pairs are not built with it applied.
    OnReset();
    CzefoDoc* doc = Doc();
    if (doc) {
        if (IsDlgButtonChecked(kNoAlign)) {
            doc->m_nChannelMode = 0;
        } else if (IsDlgButtonChecked(kTwoHalves)) {
            doc->m_nChannelMode = 2;
            // Leads back into this dialog: the view collects the pairs and calls FitTransform with
            // them. The other layouts only set the channel mode.
            m_pView->PairChannelParticles(2, 1, 1, 0, 1);
        } else if (IsDlgButtonChecked(kThreeParts)) {
            doc->m_nChannelMode = 3;
        } else if (IsDlgButtonChecked(kFourParts)) {
            doc->m_nChannelMode = 4;
        }
    }
    CheckDlgButton(kGrid, 0);
}

tracking::TransformTerms CDialAlign::TermsFromBoxes() const
{
    tracking::TransformTerms t;
    t.rotate = IsDlgButtonChecked(kRotate) != 0;
    t.shift = IsDlgButtonChecked(kShift) != 0;
    t.stretch = IsDlgButtonChecked(kStretch) != 0;
    t.shear = IsDlgButtonChecked(kShear) != 0;
    t.optic = IsDlgButtonChecked(kOptic) != 0;
    return t;
}

// Fits the ticked terms to n pairs of positions. On success it shows chi2, locks the model boxes
// and applies the transform; on failure it reports the reason and returns false with the
// document's flags as they were.
bool CDialAlign::FitTransform(double* x, double* y, int n)
{
    const tracking::TransformTerms terms = TermsFromBoxes();
    int W = 0, H = 0;
    CzefoDoc* doc = Doc();
    if (!doc || !ImageSize(W, H))
        return false;
    double params[20] = {}, chi2 = 0.0;
    tracking::TransformFitResult result;
    {
        // Held for the fit alone: message boxes and redrawing come after the release, so tracking
        // does not wait for the user.
        auto lock = m_pView->LockTracking();
        result = tracking::FitChannelTransform(x, y, n, terms, W, H, params, &chi2);
    }
    if (result == tracking::TransformFitResult::TooFewPairs) {
        // The fit wants one pair more than it has parameters: for 2 parameters the message asks
        // for 3 peaks.
        MsgBox::Printf(" You need %d peaks for this operation ...", tracking::TransformParamCount(terms) + 1);
        return false;
    }
    if (result == tracking::TransformFitResult::NotConverged) {
        MsgBox::Show("The transform fit did not converge: the transform is unchanged.");
        return false;
    }
    tracking::WriteTransformText("trans.txt", terms, params);
    char text[64];
    std::snprintf(text, sizeof text, "%1.3e", chi2);
    SetDlgItemText(kChi2, text);
    EnableModelControls(false);
    // The tick has to come before OnApplyTransform, which copies this box into m_bTwoChannels.
    // Left clear, the new transform would not be applied.
    CheckDlgButton(kApply, 1);
    doc->m_bAlignOn = 1;
    OnApplyTransform();
    RedrawCurrentFrame(0, true);
    return true;
}

// Serves the user's click as well as FitTransform and LoadTransformFile; the state of the box
// decides whether the transform is on. The frame is processed after the flag is stored, so it
// shows the new state.
void CDialAlign::OnApplyTransform()
{
    if (CzefoDoc* doc = Doc())
        doc->m_bTwoChannels = uint8_t(IsDlgButtonChecked(kApply));
    MapRegion(1);
    if (Doc())
        m_pView->ProcessFrames(-1, 0, 0, 0, -2);
    m_pView->RefreshView();
}

void CDialAlign::MakeGridSegments()
{
    CzefoDoc* doc = Doc();
    if (!doc)
        return;
    if (!IsDlgButtonChecked(kGrid)) {
        doc->m_bShowGrid = 0;
    } else {
        doc->m_bShowGrid = 1;
        int W = 0, H = 0;
        ImageSize(W, H);
        const tracking::GridSegments g = tracking::MakeGridSegments(W, H);
        CzefoView3& v = *m_pView;
        for (int k = 0; k < 4; ++k) {
            std::copy(g.left[k].begin(), g.left[k].end(), v.m_fGridLeft[k]);
            std::copy(g.right[k].begin(), g.right[k].end(), v.m_fGridRight[k]);
        }
        // One count stands for all four arrays of a side, which therefore must have equal lengths.
        v.m_nGridLeftCount = int32_t(g.left[0].size());
        v.m_nGridRightCount = int32_t(g.right[0].size());
    }
    RedrawCurrentFrame(0, true);
}

// Nothing is changed until the file has been read and its image size matches the current one. A
// file that cannot be opened is passed over silently; a wrong kind or size brings a message.
void CDialAlign::LoadTransformFile(const char* path)
{
    CzefoDoc* doc = Doc();
    int W = 0, H = 0;
    ImageSize(W, H);
    tracking::TransformFileData d;
    switch (tracking::ReadTransformFile(path ? path : "", d)) {
    case tracking::TransformFileStatus::CannotOpen:
        return;
    case tracking::TransformFileStatus::NotTransformFile:
        MsgBox::Show("Not a transform file !!!");
        return;
    case tracking::TransformFileStatus::Ok:
        break;
    }
    if (!doc || d.height != H || d.width != W) {
        MsgBox::Show("Image size and image reference size differ !!!");
        return;
    }
    {
        // Flags and parameters belong together, so both arrays are replaced under one lock and
        // tracking cannot see a mixture.
        auto lock = m_pView->LockTracking();
        std::copy(d.flags, d.flags + 20, tracking::TransformFreeFlags);
        std::copy(d.params, d.params + 20, tracking::TransformParams);
    }
    for (int k = 0; k < 4; ++k) {
        CheckDlgButton(kLayoutRadios[k], d.checks[k]);
        // The layout and term controls show what the file holds and stay locked until OnReset
        // releases the model controls.
        EnableDlgItem(kLayoutRadios[k], false);
    }
    EnableDlgItem(kFit, false);
    for (int k = 0; k < 5; ++k) {
        CheckDlgButton(kTermBoxes[k], d.checks[4 + k]);
        EnableDlgItem(kTermBoxes[k], false);
    }
    doc->m_bAlignOn = d.alignOn;
    // A loaded transform is used with the two-halves mode, whichever layout radio the file had
    // ticked.
    doc->m_nChannelMode = 2;
    m_pView->m_bTransformLoaded = 1;
    CheckDlgButton(kApply, 1);
    OnApplyTransform();
}

// Gathers the shared arrays, the image size and the boxes in the layout that LoadTransformFile
// reads back. A term added to kTermBoxes needs its place in checks on both sides.
void CDialAlign::SaveTransformFile(const char* path)
{
    tracking::TransformFileData d;
    d.savedPath = path ? path : "";
    ImageSize(d.width, d.height);
    std::copy(tracking::TransformFreeFlags, tracking::TransformFreeFlags + 20, d.flags);
    std::copy(tracking::TransformParams, tracking::TransformParams + 20, d.params);
    for (int k = 0; k < 4; ++k)
        d.checks[k] = IsDlgButtonChecked(kLayoutRadios[k]);
    for (int k = 0; k < 5; ++k)
        d.checks[4 + k] = IsDlgButtonChecked(kTermBoxes[k]);
    if (CzefoDoc* doc = Doc())
        d.alignOn = doc->m_bAlignOn;
    tracking::WriteTransformFile(d.savedPath, d);
}
