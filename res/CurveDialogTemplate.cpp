// Template 137: the Curve dialog (control column on the left; the plot window, id 2001, is
// created by the dialog right of it).
#include "res/ControlIds.h"
#include "res/Resources.h"

namespace {
using K = ControlKind;
} // namespace

// Control ids are unique within this template but not across templates: 1043 is kRaw here,
// kFixBackground in Playback and kDiffusionMode in the diffusion report. A control therefore has
// to be looked up in its own dialog and named through its own namespace. kPrint is CMD_FILE_PRINT,
// the id of the Print entry in the document menu, so the button and the menu entry carry the same
// command.
const DialogTemplate& CurveDialogTemplate()
{
    // kCtlGroup splits the five radio buttons in two: kNet10 starts the set of three hidden ones,
    // and kAllFrames starts the pair that chooses between all frames and a range. Without the
    // second flag all five would exclude one another, and choosing a range would clear the
    // 10/33/100 ms choice. A radio button added further down joins the frame pair unless it has
    // the flag. kIntensityWindow1 and kRaw both sit at 11, 85, and the first starts hidden; show
    // one only while the other is hidden.
    static const DialogTemplate t{
        137, "Curve", 535, 449,
        {
            {K::PushButton, curvedlg::kClose, "Close", 0, 0, 32, 13},
            {K::PushButton, curvedlg::kPrint, "Print", 35, 0, 29, 12},
            {K::PushButton, curvedlg::kSave, "Save", 68, 0, 27, 12},
            {K::ComboBox, curvedlg::kAnalysisList, "", 0, 16, 113, 79, 0,
             {"Msd", "Msd (Directed only)", "Msd (Confined only)", "DETECT MOTION TYPE",
              "Instantaneous Diffusion", "Intensity", "Intensity sum", "INT. W1 & W2",
              "INT. SUM W1 & W2", "INT. SUM + VELOCITY", "Velocity", "Trajectory", "Lifetime"}},
            {K::Radio, curvedlg::kNet10, "10ms", 2, 34, 30, 10, kCtlHidden | kCtlGroup},
            {K::Radio, curvedlg::kNet33, "33ms", 34, 34, 29, 9, kCtlHidden},
            {K::Radio, curvedlg::kNet100, "100ms", 64, 34, 32, 10, kCtlHidden},
            {K::GroupBox, IDC_STATIC, "", 0, 42, 97, 38},
            {K::Radio, curvedlg::kAllFrames, "  All frames", 6, 50, 51, 10, kCtlGroup},
            {K::Radio, curvedlg::kFrameRange, "", 5, 64, 12, 8},
            {K::Edit, curvedlg::kFromFrame, "", 21, 61, 28, 14},
            {K::Static, IDC_STATIC, "to", 58, 63, 8, 8},
            {K::Edit, curvedlg::kToFrame, "", 68, 61, 27, 14},
            {K::CheckBox, curvedlg::kIntensityWindow1, "Intensity Window 1", 11, 85, 78, 10, kCtlHidden},
            {K::CheckBox, curvedlg::kRaw, "Raw intensity", 11, 85, 59, 10},
            {K::GroupBox, IDC_STATIC, "", 6, 96, 75, 27},
            {K::CheckBox, curvedlg::kAllPeaks, "All peaks", 11, 99, 44, 10},
            {K::CheckBox, curvedlg::kLog, "Log", 11, 109, 27, 10, kCtlHidden},
            {K::CheckBox, curvedlg::kSeparate, "Separate", 36, 109, 45, 10},
            {K::CheckBox, curvedlg::kSmooth, "Smooth", 11, 123, 40, 10},
            {K::CheckBox, curvedlg::kMinToZero, "Set min to zero", 11, 134, 64, 10},
            {K::CheckBox, curvedlg::kResetZoom, "Reset Zoom", 11, 144, 54, 10},
            {K::GroupBox, IDC_STATIC, "", 0, 154, 95, 33},
            {K::CheckBox, curvedlg::kHistogram, "Histogram", 11, 159, 48, 10},
            {K::Edit, curvedlg::kBins, "", 11, 171, 28, 15},
            {K::Static, IDC_STATIC, "bins", 45, 174, 20, 8},
            {K::GroupBox, IDC_STATIC, "MSD", 0, 192, 98, 238},
            {K::Static, IDC_STATIC, "Velocity", 1, 204, 28, 8},
            {K::CheckBox, curvedlg::kAtLeast, ">=", 30, 200, 27, 10},
            {K::CheckBox, curvedlg::kBelow, "<", 30, 210, 21, 10},
            {K::Edit, curvedlg::kVelocity, "", 57, 203, 35, 14},
            {K::CheckBox, curvedlg::kFit, "Fit", 5, 220, 24, 10},
            {K::CheckBox, curvedlg::kD24, "D 2-4", 30, 220, 33, 10},
            {K::CheckBox, curvedlg::kD14, "D1-4", 64, 220, 31, 10},
            {K::CheckBox, curvedlg::kEdit, "Edit", 5, 234, 28, 10},
            {K::CheckBox, curvedlg::kFittedOnly, "View fitted points only", 5, 246, 87, 10},
            {K::ComboBox, curvedlg::kModelList, "", 12, 260, 78, 79, 0,
             {"4Dt", "4Dt + E", "4Dt + (v)2(t)2", "4Dt + (v)2(t)2 + E", "Confined", "Anomalous"}},
            {K::Static, IDC_STATIC, "%", 7, 277, 8, 8},
            {K::Slider, curvedlg::kFitRange, "", 16, 276, 66, 11},
            {K::Static, curvedlg::kFitRangeLabel, "0.1", 19, 285, 23, 9},
            {K::Static, IDC_STATIC, "Chi2", 5, 296, 30, 8},
            {K::Edit, curvedlg::kChi2, "", 40, 293, 51, 15},
            {K::Static, IDC_STATIC, "D(um2/s)", 5, 319, 34, 8},
            {K::Edit, curvedlg::kD, "", 40, 316, 51, 15},
            {K::Static, IDC_STATIC, "v(um/s)", 5, 336, 34, 8},
            {K::Edit, curvedlg::kV, "", 40, 333, 51, 14},
            {K::Static, IDC_STATIC, "L2(um)", 5, 352, 34, 8},
            {K::Edit, curvedlg::kL2, "", 40, 349, 51, 14},
            {K::Static, IDC_STATIC, "Alpha", 5, 369, 34, 8},
            {K::Edit, curvedlg::kAlpha, "", 40, 366, 52, 14},
            {K::Static, IDC_STATIC, "E", 5, 386, 34, 8},
            {K::Edit, curvedlg::kE, "", 40, 383, 52, 14},
            {K::Slider, curvedlg::kParticleSlider, "", 1, 401, 89, 12},
            {K::Static, curvedlg::kParticleLabel, "particule #1", 2, 420, 53, 8},
            {K::PushButton, curvedlg::kPrevious, "<", 58, 416, 12, 10},
            {K::PushButton, curvedlg::kNext, ">", 74, 416, 11, 9},
        }};
    // This getter is the last in FindDialogTemplate's table, so a search for 137, or for an id
    // that no template has, has built all nine templates by the time it ends. Later searches reuse
    // them, since t is static. The labels kFitRangeLabel and kParticleLabel have ids because their
    // texts are only starting values beside a slider; captions under IDC_STATIC share -1 and
    // cannot be told apart by id.
    return t;
}
