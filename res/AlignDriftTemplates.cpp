// Templates 158 "Alignment" and 181 "Drift Correction".
#include "res/ControlIds.h"
#include "res/Resources.h"

namespace {
using K = ControlKind;
} // namespace

// No Align and the two-part choice start visible, while the frame around them and the three- and
// four-part choices start hidden. The four radios form a single group because only No Align
// carries kCtlGroup; the same flag on a later one would split the choice in two. The small
// numbered group boxes beside the textless radios act as pictures of each layout: two side by
// side, three side by side, or four in a square. A radio and its boxes should be shown or hidden
// together.
const DialogTemplate& AlignmentTemplate()
{
    // Positions are in dialog units and nothing adjusts them here, so a moved or added control
    // must be checked against its neighbours and the 358 x 247 size. The right column ends at 242
    // + 108 = 350, and Close ends at 226 + 14 = 240. The peaks check box is 18 high instead of 10
    // because its text has two lines; it ends at 88, just above the next one at 91.
    static const DialogTemplate t{
        158, "Alignment", 358, 247,
        {
            {K::GroupBox, IDC_STATIC, "Model", 7, 7, 110, 120, kCtlHidden},
            {K::Radio, align::kNoAlign, "No Align", 14, 20, 60, 10, kCtlGroup},
            {K::Radio, align::kTwoHalves, "", 14, 36, 12, 10},
            {K::GroupBox, IDC_STATIC, "1", 30, 32, 20, 18},
            {K::GroupBox, IDC_STATIC, "2", 52, 32, 20, 18},
            {K::Radio, align::kThreeParts, "", 14, 60, 12, 10, kCtlHidden},
            {K::GroupBox, IDC_STATIC, "1", 30, 56, 14, 18, kCtlHidden},
            {K::GroupBox, IDC_STATIC, "2", 46, 56, 14, 18, kCtlHidden},
            {K::GroupBox, IDC_STATIC, "3", 62, 56, 14, 18, kCtlHidden},
            {K::Radio, align::kFourParts, "", 14, 88, 12, 10, kCtlHidden},
            {K::GroupBox, IDC_STATIC, "1", 30, 80, 20, 14, kCtlHidden},
            {K::GroupBox, IDC_STATIC, "2", 52, 80, 20, 14, kCtlHidden},
            {K::GroupBox, IDC_STATIC, "3", 30, 96, 20, 14, kCtlHidden},
            {K::GroupBox, IDC_STATIC, "4", 52, 96, 20, 14, kCtlHidden},

            {K::GroupBox, IDC_STATIC, "Distorsion", 124, 7, 110, 180},
            {K::CheckBox, align::kShift, "Shift", 132, 20, 90, 10},
            {K::CheckBox, align::kRotate, "Rotate", 132, 34, 90, 10},
            {K::CheckBox, align::kStretch, "Streching", 132, 48, 90, 10},
            {K::CheckBox, align::kShear, "Shearing", 132, 62, 90, 10},
            {K::CheckBox, align::kOptic, "Optic Distorsion", 132, 76, 90, 10},
            {K::PushButton, align::kFit, "Fit", 132, 94, 44, 14},
            {K::PushButton, align::kReset, "Reset", 182, 94, 44, 14},
            {K::Static, IDC_STATIC, "Chi2", 132, 116, 20, 8},
            {K::Edit, align::kChi2, "", 156, 114, 70, 12},
            {K::CheckBox, align::kApply, "Apply Transform", 132, 134, 90, 10},

            {K::PushButton, align::kOpenFile, "Open Transform File", 242, 7, 108, 14},
            {K::PushButton, align::kSaveFile, "Save Transform File", 242, 24, 108, 14},
            {K::CheckBox, align::kGrid, "Grid", 242, 44, 100, 10},
            {K::CheckBox, align::kSuperposed, "Superposed", 242, 57, 100, 10},
            {K::CheckBox, align::kViewPeaks, "View peaks\nWindow1 <--> Window2", 242, 70, 108, 18},
            {K::CheckBox, align::kMergeColors, "Merge colors", 242, 91, 100, 10},
            {K::CheckBox, align::kMultiColor, "Multi-color", 242, 104, 100, 10},
            {K::CheckBox, align::kRedBlue, "Red-Green/Red-Blue", 242, 117, 100, 10},
            {K::CheckBox, align::kInverseColor, "Inverse Color", 242, 130, 100, 10},
            {K::CheckBox, align::kFixLeft, "Fix", 242, 143, 40, 10},
            {K::CheckBox, align::kFixRight, "", 286, 143, 12, 10},
            {K::CheckBox, align::kAdaptBrightness, "Adapt contrast  /  Brightness", 7, 194, 150, 10},
            {K::Static, IDC_STATIC, "C", 7, 210, 8, 8},
            {K::Slider, align::kContrast, "", 18, 206, 150, 15},
            {K::Static, IDC_STATIC, "B", 7, 226, 8, 8},
            {K::Slider, align::kBrightness, "", 18, 222, 150, 15},
            {K::DefPushButton, align::kClose, "Close", 300, 226, 50, 14},
        }};
    return t;
}

// Close is the default push button, so Enter is tied to leaving the dialog and not to computing or
// applying a correction.
const DialogTemplate& DriftTemplate()
{
    // The report takes all the space below the button row and keeps a margin of 7: 7 + 472 = 479
    // of 486 across, and 28 + 312 = 340 of 347 down. A change to the dialog's size needs the same
    // change here.
    static const DialogTemplate t{
        181, "Drift Correction", 486, 347,
        {
            {K::DefPushButton, drift::kClose, "Close", 429, 7, 50, 14},
            {K::PushButton, drift::kCompute, "Compute Drift Correction", 7, 7, 100, 14},
            {K::PushButton, drift::kApply, "Apply Drift Correction", 112, 7, 100, 14},
            {K::CheckBox, drift::kSelectAll, "Select All Particles", 220, 9, 90, 10},
            {K::PushButton, drift::kSave, "Save Drift Correction", 316, 7, 100, 14},
            {K::MultiEdit, drift::kReport, "", 7, 28, 472, 312},
        }};
    return t;
}
