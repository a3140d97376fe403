// The Playback dialog: construction, the controls written from the tracking
// parameters, the edits, check boxes, sliders, ALEX boxes, "Invert", "Fix
// threshold" and the colour swatch. Play, Stop and the frame buttons are in
// DialPlay2Play.cpp.
#include "app/trackingwindows/DialPlay2.h"

#include "analysis/Simulator.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "tracking/TrackStore.h"
#include "imagelib/CpImage.h"
#include "platform/Services.h"
#include "app/trackingwindows/CDialSelect.h"
#include "app/trackingwindows/Colors.h"
#include "tracking/TrackingParameters.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <mutex>

COLORREF g_crUserTrack = RGB(255, 0, 0);

namespace {

std::string FormatInt(int v) { return std::to_string(v); }

struct EditField {
    int id;
    tracking::ParamField field;
};
// ConnectEdits attaches a handler to each row, and OnParameterEdit finds the parameter by control
// id. An edit box left out of this table gets no handler here, and its id would be ignored.
const EditField kEdits[] = {
    {play::kFrameTime, tracking::ParamField::FrameTime},
    {play::kPixelSize, tracking::ParamField::PixelSize},
    {play::kParticleSize, tracking::ParamField::ParticleSize},
    {play::kMaxDisplacement, tracking::ParamField::MaxDisplacement},
    {play::kEccentricity, tracking::ParamField::EccentricityMax},
    {play::kLineWidth, tracking::ParamField::LineWidth},
    {play::kDeathFrames, tracking::ParamField::DeathFrames},
    {play::kShortTrajectories, tracking::ParamField::ShortTrajectories},
    {play::kFrom, tracking::ParamField::From},
    {play::kTo, tracking::ParamField::To},
};

} // namespace

// Nothing touches the controls yet; they are wired in OnInitDialog. m_alive is a shared pointer so
// that a holder of a copy can still read the flag after the dialog is gone.
DialPlay2::DialPlay2(CzefoView3* view) : Dialog(133), m_pView(view), m_alive(std::make_shared<std::atomic<bool>>(true))
{
}

DialPlay2::~DialPlay2()
{
    *m_alive = false;
    // The worker must have ended before the hooks below are cleared, since it runs the frame loop
    // that uses them.
    StopPlayback();
    // The frame loop's effects that reach this dialog end with it.
    if (m_pView && m_bHooksInstalled) {
        // These hooks belong to the view, not to the dialog, so they would stay behind and reach a
        // destroyed dialog if they were not emptied here.
        tracking::FrameLoopHooks& h = m_pView->m_frameLoopHooks;
        h.workerRunning = nullptr;
        h.stopRequested = nullptr;
        h.playbackDelay = nullptr;
        h.sleepMs = nullptr;
        h.showFrameNumber = nullptr;
        h.setPlayButtonText = nullptr;
        h.showParticleCount = nullptr;
        h.aviOpen = nullptr;
        h.aviAddFrame = nullptr;
        h.aviClose = nullptr;
    }
}

// The document is looked up through the view at each call and may be null, so handlers test the
// result before using it.
CzefoDoc* DialPlay2::Doc() const { return m_pView ? m_pView->GetDocument() : nullptr; }

bool DialPlay2::OnInitDialog()
{
    // The swatch paints itself over the template's frame.
    if (QWidget* frame = GetDlgItem(play::kSwatch)) {
        // The swatch is a child of the template's frame control, so its geometry starts at 0, 0
        // and covers that frame, and Qt deletes it along with the frame.
        m_pSwatch = new CColorStatic(frame);
        m_pSwatch->setGeometry(0, 0, frame->width(), frame->height());
        m_pSwatch->show();
        m_pSwatch->onClicked = [this] { OnSwatchClicked(); };
        if (auto* f = qobject_cast<QFrame*>(frame))
            f->setFrameShape(QFrame::NoFrame);
    }
    // The timer is only set up here, not started. Once it runs, each tick, 5 ms apart, carries out
    // on this thread the work the worker has queued.
    m_pDrainTimer = new QTimer(this);
    m_pDrainTimer->setInterval(5);
    connect(m_pDrainTimer, &QTimer::timeout, this, [this] {
        m_worker.Drain();
        // Both tests are needed: a worker may queue its last work after the drain above and then
        // stop. That work is then left for the next tick, and PlayEnded runs only once the queue
        // is empty.
        if (!m_worker.Running() && !m_worker.HasQueuedWork())
            PlayEnded();
    });
    ConnectControls();
    InstallFrameLoopHooks();
    return true;
}

// Closing hides the dialog and does not destroy it or call StopPlayback; the controls keep their
// state for the next showing. OnCancel does the same.
void DialPlay2::OnOK() { hide(); }

void DialPlay2::OnCancel() { hide(); }

void DialPlay2::ConnectControls()
{
    OnClicked(play::kClose, [this] { OnOK(); });
    ConnectEdits();
    ConnectChecks();
    ConnectFrameButtons();
    OnSliderChange(play::kFrameSlider, [this] { OnFrameSlider(); });
    // Moving this slider only stores its position for the view. The clip value is worked out from
    // it when "Fix threshold" is clicked.
    OnSliderChange(play::kThresholdSlider, [this] {
        auto g = m_pView->LockTracking();
        m_pView->m_nThresholdSlider = GetSliderPos(play::kThresholdSlider);
    });
    // No tracking lock is taken, because m_nDelay is atomic and the worker can read it at any
    // time. SetDelay relies on this handler to store the value and write the label.
    OnSliderChange(play::kDelaySlider, [this] {
        m_nDelay = GetSliderPos(play::kDelaySlider);
        SetDlgItemText(play::kDelayLabel, FormatInt(m_nDelay));
    });
    OnSliderChange(play::kAlexSlider, [this] {
        m_pView->m_nAlexPosition = GetSliderPos(play::kAlexSlider);
        m_pView->RenderFrameImage();
        UpdateAllViews();
    });
}

void DialPlay2::ConnectEdits()
{
    for (const EditField& e : kEdits) {
        const int id = e.id;
        OnEditChange(id, [this, id] { OnParameterEdit(id); });
    }
}

// Runs on each change of a parameter text. It applies the text under the tracking lock, then
// either writes a fallback text, which starts the handler afresh, or shows the result. The lock is
// let go before any control is written or frame processed.
void DialPlay2::OnParameterEdit(int id)
{
    const auto it = std::find_if(std::begin(kEdits), std::end(kEdits), [id](const EditField& e) { return e.id == id; });
    if (it == std::end(kEdits))
        return;
    const tracking::ParamField field = it->field;
    const std::string text = GetDlgItemText(id);
    const int frames = m_pView->m_nPlaybackFrames;
    tracking::ParamEditEffect effect;
    {
        auto g = m_pView->LockTracking();
        effect = tracking::ApplyParameterEdit(*m_pView, field, text, frames);
        CzefoDoc* doc = Doc();
        if (effect.emptyLists && doc && doc->m_pTrackStore) {
            // Zero counts are what empties the lists; the store itself stays allocated. This is
            // done under the same hold of the lock as the edit, so the worker never sees the new
            // parameter with the old counts.
            doc->m_pTrackStore->nParticleCount = 0;
            doc->m_pTrackStore->nCandidateCount = 0;
        }
    }
    // The fallback text runs this handler again. One that breaks its own field's
    // rule (the last frame before the stack's frame count is known) is not written
    // back, so the handler cannot call itself without end.
    if (effect.replaceText && tracking::CheckParameterEdit(field, effect.check.fallbackText, frames).valid) {
        SetDlgItemText(id, effect.check.fallbackText);
        return;
    }
    if (field == tracking::ParamField::From || field == tracking::ParamField::To) {
        // While playing, the range only takes the value; the worker owns the frame shown.
        if (IsPlaying())
            return;
        // Editing either end of the range shows its first frame. With From at 12, the label and
        // slider go to 12 and ProcessFrames gets 12 and 13, even when To was the field edited.
        const int from = m_pView->m_nFrom;
        ShowFrameNumber(from, 1);
        // m_bSettingUp starts at 1 and is raised again in SetupFrameSliders, so texts written
        // while the dialog is being filled do not process a frame.
        if (!m_bSettingUp && from < tracking::kMaxFrames)   // a frame past every stack shows nothing
            m_pView->ProcessFrames(from, from + 1, 1, m_pView->m_bTrackingMode, -1);
    } else if (effect.repaint) {
        Repaint();
    }
}

void DialPlay2::ConnectChecks()
{
    // Boxes that store their state into a field, then redo, repaint or nothing.
    enum Follow { kNothing, kRedo, kRepaint };
    // Each row sets one of the three member pointers and leaves the others null. There are three
    // because the targets differ in type or class: int and byte switches in the document, 32-bit
    // ones in the tracking parameters.
    struct Box {
        int id;
        int CzefoDoc::*docField;
        uint8_t CzefoDoc::*docByte;
        int32_t tracking::TrackingParameters::*param;
        Follow follow;
    };
    const Box boxes[] = {
        {play::kGaussFilter, &CzefoDoc::m_bGaussFilter, nullptr, nullptr, kRedo},
        {play::kRemoveBackground, &CzefoDoc::m_bRemoveBackground, nullptr, nullptr, kRedo},
        {play::kPeakZone, &CzefoDoc::m_bPeakZoneSearch, nullptr, nullptr, kRepaint},
        {play::kShowTrajectories, nullptr, &CzefoDoc::m_bShowTrajectories, nullptr, kRepaint},
        {play::kShowPsf, nullptr, &CzefoDoc::m_bShowPsf, nullptr, kRepaint},
        {play::kShowLabels, nullptr, &CzefoDoc::m_bShowLabels, nullptr, kRepaint},
        {play::kTrackingMode, nullptr, nullptr, &tracking::TrackingParameters::m_bTrackingMode, kNothing},
        {play::kImmobilized, nullptr, nullptr, &tracking::TrackingParameters::m_bImmobilized, kNothing},
        {play::kSelectedOnly, nullptr, nullptr, &tracking::TrackingParameters::m_bSelectedOnly, kNothing},
        {play::kSearchNew, nullptr, nullptr, &tracking::TrackingParameters::m_bSearchNew, kNothing},
        {play::kSuperposition, nullptr, nullptr, &tracking::TrackingParameters::m_bSuperposition, kRepaint},
        {play::kSaveAvi, &CzefoDoc::m_bSaveAvi, nullptr, nullptr, kNothing},
        {play::kStackFrames, &CzefoDoc::m_bStackFrames, nullptr, nullptr, kNothing},
        {play::kFixBackground, &CzefoDoc::m_bFixStackBackground, nullptr, nullptr, kRedo},
    };
    for (const Box& b : boxes) {
        // The row is captured by value, because the boxes array is gone once ConnectChecks
        // returns, long before a click.
        OnClicked(b.id, [this, b] {
            const int state = IsDlgButtonChecked(b.id);
            {
                // The inner block ends the hold on the tracking lock before Redo or Repaint runs.
                // Parameter rows are stored even without a document; document rows are then
                // skipped.
                auto g = m_pView->LockTracking();
                CzefoDoc* doc = Doc();
                if (b.param)
                    static_cast<tracking::TrackingParameters&>(*m_pView).*(b.param) = state;
                else if (doc && b.docField)
                    doc->*(b.docField) = state;
                else if (doc && b.docByte)
                    doc->*(b.docByte) = uint8_t(state);
            }
            if (b.follow == kRedo)
                Redo();
            else if (b.follow == kRepaint)
                Repaint();
        });
    }
    OnClicked(play::kViewBackground, [this] {
        CzefoDoc* doc = Doc();
        if (!doc)
            return;
        // The background can be viewed only once one is loaded; until then the tick is taken back
        // and the document's switch stays as it was.
        if (doc->m_bBackgroundLoaded)
            doc->m_bViewBackground = IsDlgButtonChecked(play::kViewBackground);
        else
            CheckDlgButton(play::kViewBackground, 0);
        m_pView->RenderFrameImage();
        Repaint();
    });
    OnClicked(play::kAdaptContrast, [this] {
        if (CzefoDoc* doc = Doc())
            doc->m_bAdaptContrast = IsDlgButtonChecked(play::kAdaptContrast);
        m_pView->RenderFrameImage();
        Repaint();
    });
    OnClicked(play::kResetStack, [this] {
        if (CzefoDoc* doc = Doc()) {
            auto g = m_pView->LockTracking();
            doc->m_bResetStack = IsDlgButtonChecked(play::kResetStack);
        }
        // The box works as a push button, so its tick is removed after each click. The state must
        // be read into the document before this line, or it would read as 0.
        CheckDlgButton(play::kResetStack, 0);
        m_pView->ProcessFrames(-1, 0, 0, 0, -2);
    });
    OnClicked(play::kManualDelete, [this] {
        CheckDlgButton(play::kManualDelete, 0);
        // Removing trajectories by hand is refused during playback, though the tick is cleared
        // either way.
        if (!IsPlaying())
            m_pView->RemoveTrajectories(1);
    });
    OnClicked(play::kAutoDelete, [this] {
        if (CzefoDoc* doc = Doc()) {
            auto g = m_pView->LockTracking();
            doc->m_bAutoDelete = IsDlgButtonChecked(play::kAutoDelete);
        }
        m_pView->RemoveTrajectories(0);
    });
    OnClicked(play::kAllFrames, [this] {
        auto g = m_pView->LockTracking();
        m_pView->m_bAllFrames = 1;
    });
    OnClicked(play::kRange, [this] {
        auto g = m_pView->LockTracking();
        m_pView->m_bAllFrames = 0;
    });
    OnClicked(play::kUserColor, [this] { UpdateAllViews(); });
    OnClicked(play::kFixThreshold, [this] { OnFixThreshold(); });
    OnClicked(play::kAlex12, [this] { OnAlexBox(play::kAlex12); });
    OnClicked(play::kAlex21, [this] { OnAlexBox(play::kAlex21); });
    OnClicked(play::kInvert, [this] { OnInvert(); });
    // Runs the simulation the given number of times, showing each result. It does nothing without
    // a track store or while the worker plays. The click handlers keep their own copy of this
    // lambda, which outlives ConnectChecks.
    auto simulate = [this](int times) {
        CzefoDoc* doc = Doc();
        if (!doc || !doc->m_pTrackStore || IsPlaying())
            return;
        for (int k = 0; k < times; ++k) {
            {
                // The lock covers only the simulation step and is released before the frame is
                // processed, in each round. Without an image the simulator is given a size of 0 by
                // 0.
                auto g = m_pView->LockTracking();
                const CpImage* image = doc->GetImage();
                analysis::SimulateTrajectory(*doc->m_pTrackStore, m_pView->m_nSelectedTrack,
                                   image ? int(image->GetWidth()) : 0, image ? int(image->GetHeight()) : 0,
                                   m_pView->m_fPixelSize);
            }
            // A single run clears the averaging before its frame is processed. In a run of 2000 it
            // is left alone between rounds and cleared only after the last, so it can carry over
            // from one round to the next.
            if (times == 1)
                analysis::MotionStatsAveraging = 0;
            m_pView->ProcessFrames(-1, 0, 0, 0, -2);
        }
        analysis::MotionStatsAveraging = 0;
    };
    OnClicked(play::kCtm, [simulate] { simulate(2000); });
    OnClicked(play::kCt, [simulate] { simulate(1); });
}

void DialPlay2::UpdateControls()
{
    CzefoView3& v = *m_pView;
    if (m_pSwatch)
        m_pSwatch->SetBkColor(g_crUserTrack);
    // The texts are rounded by their formats: a pixel size of 0.12345 is written as 0.123. Writing
    // a text also runs OnParameterEdit, just as typing does.
    SetDlgItemText(play::kFrameTime, Format("%1.5f", v.m_fFrameTime));
    SetDlgItemText(play::kPixelSize, Format("%1.3f", v.m_fPixelSize));
    SetDlgItemText(play::kParticleSize, Format("%1.3f", v.m_fParticleSize));
    SetDlgItemText(play::kMaxDisplacement, Format("%1.3f", v.m_fMaxDisplacement));
    SetDlgItemText(play::kLineWidth, FormatInt(v.m_nLineWidth));
    SetDlgItemText(play::kEccentricity, Format("%1.2f", v.m_fEccentricityMax));
    SetDlgItemText(play::kDeathFrames, FormatInt(v.m_nDeathFrames));
    SetDlgItemText(play::kShortTrajectories, FormatInt(v.m_nShortTrajectories));
    if (CzefoDoc* doc = Doc()) {
        CheckDlgButton(play::kGaussFilter, doc->m_bGaussFilter != 0);
        CheckDlgButton(play::kInvert, doc->m_bInvert != 0);
    }
    CheckDlgButton(play::kTrackingMode, v.m_bTrackingMode != 0);
    CheckDlgButton(play::kSearchNew, v.m_bSearchNew != 0);
    // The box shows the parameter's state but is disabled, so the user cannot change it here.
    EnableDlgItem(play::kSearchNew, false);
    CheckDlgButton(play::kSuperposition, v.m_bSuperposition != 0);
    if (CzefoDoc* doc = Doc()) {
        CheckDlgButton(play::kShowLabels, doc->m_bShowLabels != 0);
        CheckDlgButton(play::kRemoveBackground, doc->m_bRemoveBackground != 0);
    }
    // The two boxes show one switch, m_bAllFrames, and are written as opposites so that exactly
    // one is ticked.
    CheckDlgButton(play::kAllFrames, v.m_bAllFrames ? 1 : 0);
    CheckDlgButton(play::kRange, v.m_bAllFrames ? 0 : 1);
    // Copies: each text runs its handler, which may change the field.
    const int from = v.m_nFrom, to = v.m_nTo;
    SetDlgItemText(play::kFrom, FormatInt(from));
    SetDlgItemText(play::kTo, FormatInt(to));
    CheckDlgButton(play::kPeakZone, 1);
    CheckDlgButton(play::kShowTrajectories, 1);
    SetSliderPos(play::kThresholdSlider, v.m_nThresholdSlider);
}

void DialPlay2::SetupFrameSliders(int first, int last)
{
    // Held at 1 until the end, because writing the From and To texts below runs OnParameterEdit,
    // which would otherwise process a frame for each.
    m_bSettingUp = 1;
    SetSliderRange(play::kAlexSlider, 0, 10);
    SetSliderPos(play::kAlexSlider, 5);
    SetSliderPos(play::kDelaySlider, 0);
    m_nDelay = 0;
    SetSliderRange(play::kFrameSlider, first, last);
    {
        auto g = m_pView->LockTracking();
        m_pView->m_nFrom = first;
        m_pView->m_nTo = last;
    }
    SetSliderRange(play::kDelaySlider, 0, 1000);
    SetSliderPos(play::kFrameSlider, 0);
    SetDlgItemText(play::kDelayLabel, "0");
    SetDlgItemText(play::kFrameLabel, "0");
    CheckDlgButton(play::kAllFrames, 1);
    CheckDlgButton(play::kRange, 0);
    SetDlgItemText(play::kFrom, "0");
    // The box holds the index of the last frame, counted from 0: with 100 playback frames it reads
    // 99.
    SetDlgItemText(play::kTo, FormatInt(m_pView->m_nPlaybackFrames - 1));
    m_bSettingUp = 0;
}

void DialPlay2::ShowFrameNumber(int frame, int moveSlider)
{
    const std::string text = FormatInt(frame);
    if (moveSlider)
        SetSliderPos(play::kFrameSlider, frame);
    SetDlgItemText(play::kFrameLabel, text);
}

void DialPlay2::OnFrameSlider()
{
    const int pos = GetSliderPos(play::kFrameSlider);
    // Moves made by the program are ignored, and during playback the worker decides which frame is
    // shown. Otherwise a slider at 7 passes 7 and 8 to ProcessFrames, with tracking off.
    if (m_bProgramMovesSlider || pos < 0 || IsPlaying())
        return;
    m_pView->ProcessFrames(pos, pos + 1, 1, 0, -1);
}

// Turns the slider into a clip value between the document's filter minimum and maximum. With the
// slider at 50 and a filter range of 10 to 30, f is 0.5 and the clip is 20.
void DialPlay2::OnFixThreshold()
{
    const float f = GetSliderPos(play::kThresholdSlider) * 0.01f;
    {
        auto g = m_pView->LockTracking();
        if (CzefoDoc* doc = Doc()) {
            const float lo = float(doc->m_nFilterMin), hi = float(doc->m_nFilterMax);
            m_pView->m_fClipThreshold = lo + (hi - lo) * f;
        }
        // The top of the slider, 99 and above, replaces the interpolated value with a huge one
        // that ordinary filtered values do not reach. At 98 the interpolated value still holds.
        if (GetSliderPos(play::kThresholdSlider) > 98)
            m_pView->m_fClipThreshold = 1e32f;
    }
    // Called after the block above has released the lock; it processes the current frame again
    // with the new clip. The box is then unticked, so it works as a button.
    Redo();
    CheckDlgButton(play::kFixThreshold, 0);
}

void DialPlay2::SetDelay(int ms) { SetSliderPos(play::kDelaySlider, ms); }

// Handles both ALEX boxes. The document's switches, frame count and playback range change under
// one hold of the lock, so the worker cannot see half of the change; the controls follow
// afterwards.
void DialPlay2::OnAlexBox(int id)
{
    CzefoDoc* doc = Doc();
    if (!doc)
        return;
    const int state = IsDlgButtonChecked(id);
    const bool order12 = id == play::kAlex12;
    {
        auto g = m_pView->LockTracking();
        doc->m_bAlex = state;
        // The "21" box stores the opposite of its state: ticking it gives 0 and unticking it gives
        // 1.
        doc->m_bAlexOrder12 = order12 ? state : !state;
        // ALEX halves the number of frames: with a half count of 50, a ticked box gives 50 frames
        // and an unticked one 100.
        doc->m_nFrameCount = state ? doc->m_nHalfFrameCount : 2 * doc->m_nHalfFrameCount;
        if (!order12)
            m_pView->m_nPlaybackFrames = doc->m_nFrameCount;
        m_pView->m_nFrom = 0;
        m_pView->m_nTo = doc->m_nFrameCount;
    }
    // The two orders exclude each other, so ticking or unticking one box clears the other.
    CheckDlgButton(order12 ? play::kAlex21 : play::kAlex12, 0);
    SetSliderRange(play::kFrameSlider, 0, doc->m_nFrameCount - 1);
    SetDlgItemText(play::kTo, FormatInt(doc->m_nFrameCount - 1));
}

void DialPlay2::OnInvert()
{
    CzefoDoc* doc = Doc();
    // The loops below read and write one value per image pixel in both buffers, so the image and
    // both buffers must exist.
    if (!doc || !doc->GetImage() || !doc->m_pRawFrame || !doc->m_pWorkFrame)
        return;
    {
        auto g = m_pView->LockTracking();
        doc->m_bInvert = IsDlgButtonChecked(play::kInvert);
        const size_t n = size_t(doc->GetImage()->GetWidth()) * doc->GetImage()->GetHeight();
        // The limits start beyond ordinary pixel values, so the first pixel replaces both.
        float lo = 1e32f, hi = -1e32f;
        for (size_t k = 0; k < n; ++k) {
            lo = std::min(lo, doc->m_pRawFrame[k]);
            hi = std::max(hi, doc->m_pRawFrame[k]);
        }
        // Each value is mirrored within the frame's own range: with values from 10 to 50, 20
        // becomes 60 - 20 = 40. The minimum and maximum stay the same, so mirroring again gives
        // the old frame back, apart from rounding. That is why ticking and unticking run the same
        // loop.
        for (size_t k = 0; k < n; ++k)
            doc->m_pWorkFrame[k] = doc->m_pRawFrame[k] = hi + lo - doc->m_pRawFrame[k];
    }
    // The tracking's own object length; parameters the frame loop refuses with its
    // message (a pixel size of 0, fit windows beyond the fitter) give no filter.
    tracking::DerivedSizes sizes;
    if (tracking::ComputeDerivedSizes(*m_pView, sizes, nullptr))
        m_pView->BandPassFilter(1, sizes.objectLength, doc->m_bGaussFilter, true);
    Repaint();
}

void DialPlay2::OnSwatchClicked()
{
    if (!m_pSwatch)
        return;
    // A short flash of a border, then the colour dialog with this dialog hidden.
    m_pSwatch->SetBorder(true);
    QPointer<CColorStatic> swatch(m_pSwatch);
    // The border is removed from the event loop 200 ms later, so this handler does not wait for
    // it. The timer is tied to the swatch, and the guarded pointer turns null if the swatch is
    // deleted first.
    QTimer::singleShot(200, m_pSwatch, [swatch] {
        if (swatch)
            swatch->SetBorder(false);
    });
    hide();
    uint32_t colour = RGB(0, 0, 0);
    // g_crUserTrack and the swatch change only when a colour was chosen; a cancelled choice leaves
    // both as they were.
    const bool ok = ColorDialog::Choose(colour);
    if (ok) {
        g_crUserTrack = colour;
        m_pSwatch->SetBkColor(colour);
        setFocus();
    }
    // The dialog was hidden for the choice, so it comes back in both cases. The views are redrawn
    // after that, and only for a new colour.
    ShowRestored();
    if (ok)
        UpdateAllViews();
}

void DialPlay2::ClearLiveFilter()
{
    if (m_pView->m_pDetectDlg)
        m_pView->m_pDetectDlg->m_bLiveFilter = 0;
}

// The fourth argument is where OnParameterEdit passes m_bTrackingMode; the 0 here keeps tracking
// off whatever the box says. The -1 stands in place of a frame number.
void DialPlay2::Redo() { m_pView->ProcessFrames(-1, 0, 1, 0, -2); }

void DialPlay2::Repaint() { m_pView->RefreshView(); }

void DialPlay2::UpdateAllViews()
{
    if (CzefoDoc* doc = Doc())
        doc->UpdateAllViews(nullptr);
}
