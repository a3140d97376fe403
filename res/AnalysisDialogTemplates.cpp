// Templates 152 "P(R2,tlag)", 154 (Two Component) and 177 "Compute Diffusion Coeff.": the
// squared-displacement distribution, the population sizes over time lags and the motion
// report. The plot windows of the first two lie right of the control column.
#include "res/ControlIds.h"
#include "res/Resources.h"

namespace {
using K = ControlKind;
} // namespace

// DialogTemplates.cpp declares this function by hand and keeps its address in a table, so a new
// name or return type has to be changed there too. FindDialogTemplate(152) calls the getters in
// table order until an id matches, so it builds the About, Playback and Detect templates before
// this one.
const DialogTemplate& SquaredDisplacementTemplate()
{
    // The four numbers after a control's text are x, y, width and height. The value rows in the
    // group box are 16 units apart, with the label 2 units below the top of its field: Chi2 has
    // its field at 104 and its label at 106, r0 has them at 120 and 122. kModel is the widest
    // control and ends at 5 + 100 = 105, past the group box's edge at 91, so the plot has to start
    // beyond 105.
    static const DialogTemplate t{
        152, "P(R2,tlag)", 411, 314,
        {
            {K::DefPushButton, sqdisp::kClose, "Close", 5, 5, 40, 14},
            {K::PushButton, sqdisp::kPrint, "Print", 50, 5, 40, 14},
            {K::Static, IDC_STATIC, "tlag(s)", 5, 27, 30, 8},
            {K::Edit, sqdisp::kTlag, "", 40, 25, 40, 12},
            {K::CheckBox, sqdisp::kAllPeaks, "All Peaks", 5, 43, 60, 10},
            {K::ComboBox, sqdisp::kModel, "", 5, 58, 100, 60, 0,
             {"One Component Model", "Two Component Model", "Three Component Model"}},
            {K::GroupBox, IDC_STATIC, "P(ri,tlag)", 3, 78, 88, 150},
            {K::CheckBox, sqdisp::kFit, "Fit", 8, 90, 40, 10},
            {K::Static, IDC_STATIC, "Chi2", 8, 106, 32, 8},
            {K::Edit, sqdisp::kChi2, "", 42, 104, 45, 12},
            {K::Static, IDC_STATIC, "r0(um2)", 8, 122, 32, 8},
            {K::Edit, sqdisp::kR0, "", 42, 120, 45, 12},
            {K::Static, IDC_STATIC, "r1(um2)", 8, 138, 32, 8},
            {K::Edit, sqdisp::kR1, "", 42, 136, 45, 12},
            {K::Static, IDC_STATIC, "r2(um2)", 8, 154, 32, 8},
            {K::Edit, sqdisp::kR2, "", 42, 152, 45, 12},
            {K::Static, IDC_STATIC, "r3(um2)", 8, 170, 32, 8},
            {K::Edit, sqdisp::kR3, "", 42, 168, 45, 12},
            {K::Static, IDC_STATIC, "Alpha", 8, 186, 32, 8},
            {K::Edit, sqdisp::kAlpha, "", 42, 184, 45, 12},
            {K::Static, IDC_STATIC, "Alpha2", 8, 202, 32, 8},
            {K::Edit, sqdisp::kAlpha2, "", 42, 200, 45, 12},
        }};
    // The static is built on the first call and lives until the program ends. FindDialogTemplate
    // hands out its address, so a template returned by value or from a plain local would leave its
    // callers with a dangling pointer.
    return t;
}

const DialogTemplate& TwoComponentTemplate()
{
    // The three model lists share these texts, so they cannot drift apart. The vector has to stand
    // before t, whose initializer uses it. Positions 0 to 4 name the same models as in the Curve
    // dialog's kModelList, which adds "Anomalous" as position 5.
    static const std::vector<std::string> models = {
        "4Dt", "4Dt + E", "4Dt + (v)2(t)2", "4Dt + (v)2(t)2 + E", "Confined"};
    // Positions in kComponents are one lower than in kModel of template 152: "Two Component" is 0
    // here but 1 there, because this list has no one-component entry. Code that passes a selection
    // between the two must allow for that.
    static const DialogTemplate t{
        154, "", 426, 329,
        {
            {K::DefPushButton, twocomp::kClose, "Close", 5, 5, 40, 14},
            {K::PushButton, twocomp::kPrint, "Print", 50, 5, 40, 14},
            {K::GroupBox, IDC_STATIC, "Define", 3, 23, 88, 118},
            {K::CheckBox, twocomp::kAllPeaks, "All Peaks", 8, 34, 60, 10},
            {K::Static, IDC_STATIC, "Lag min(s)", 8, 50, 38, 8},
            {K::Edit, twocomp::kLagMin, "", 50, 48, 37, 12},
            {K::Static, IDC_STATIC, "Lag max(s)", 8, 66, 38, 8},
            {K::Edit, twocomp::kLagMax, "", 50, 64, 37, 12},
            {K::Static, IDC_STATIC, "Step Lag(s)", 8, 82, 40, 8},
            {K::Edit, twocomp::kLagStep, "", 50, 80, 37, 12},
            {K::ComboBox, twocomp::kComponents, "", 8, 96, 79, 40, 0, {"Two Component", "Three Component"}},
            {K::CheckBox, twocomp::kCreate, "Create", 8, 112, 40, 10},
            {K::Static, IDC_STATIC, "View", 8, 127, 20, 8},
            {K::ComboBox, twocomp::kView, "", 30, 125, 57, 60, 0, {"r1", "r2", "r3", "Alpha", "Alpha2"}},
            {K::GroupBox, IDC_STATIC, "Fit", 3, 145, 88, 190},
            {K::CheckBox, twocomp::kFit, "Fit", 8, 156, 40, 10},
            {K::Static, IDC_STATIC, "Model r1", 8, 172, 32, 8},
            {K::ComboBox, twocomp::kModelR1, "", 8, 181, 79, 60, 0, models},
            {K::Static, IDC_STATIC, "Model r2", 8, 197, 32, 8},
            {K::ComboBox, twocomp::kModelR2, "", 8, 206, 79, 60, 0, models},
            {K::Static, IDC_STATIC, "Model r3", 8, 222, 32, 8},
            {K::ComboBox, twocomp::kModelR3, "", 8, 231, 79, 60, 0, models},
            {K::Static, IDC_STATIC, "Chi2", 8, 250, 32, 8},
            {K::Edit, twocomp::kChi2, "", 42, 248, 45, 12},
            {K::Static, IDC_STATIC, "D(um2/s)", 8, 264, 32, 8},
            {K::Edit, twocomp::kD, "", 42, 262, 45, 12},
            {K::Static, IDC_STATIC, "v(um/s)", 8, 278, 32, 8},
            {K::Edit, twocomp::kV, "", 42, 276, 45, 12},
            {K::Static, IDC_STATIC, "L2(um)", 8, 292, 32, 8},
            {K::Edit, twocomp::kL2, "", 42, 290, 45, 12},
            {K::Static, IDC_STATIC, "E", 8, 306, 32, 8},
            {K::Edit, twocomp::kE, "", 42, 304, 45, 12},
            {K::Static, IDC_STATIC, "Fraction", 8, 320, 32, 8},
            {K::Edit, twocomp::kFraction, "", 42, 318, 45, 12},
        }};
    return t;
}

const DialogTemplate& DiffusionReportTemplate()
{
    // kClose is IDOK here, while the Close buttons of 152 and 154 have ids of their own. The
    // kMinSegment texts are not evenly spaced: position + 5 gives the value up to position 5,
    // which is "10", but position 6 is "12", so read the text and not the position. The hidden
    // D1-4 and D2-4 boxes still have ids and can be addressed.
    static const DialogTemplate t{
        177, "Compute Diffusion Coeff.", 748, 363,
        {
            {K::DefPushButton, diffusion::kClose, "Close", 698, 0, 50, 14},
            {K::PushButton, diffusion::kSave, "Save", 7, 9, 50, 14},
            {K::PushButton, diffusion::kClear, "Clear", 79, 9, 50, 14},
            {K::PushButton, diffusion::kCompute, "Compute", 153, 9, 50, 14},
            {K::CheckBox, diffusion::kAllTrajectories, "All Trajectories", 238, 9, 63, 10},
            {K::CheckBox, diffusion::kDiffusionMode, "Diffusion mode", 309, 9, 63, 10},
            {K::CheckBox, diffusion::kSort, "Sort", 377, 9, 29, 10},
            {K::CheckBox, diffusion::kD14, "D1-4", 237, 25, 31, 10, kCtlHidden},
            {K::CheckBox, diffusion::kD24, "D2-4", 276, 25, 31, 10, kCtlHidden},
            {K::Static, IDC_STATIC, "Minimum  size of segments", 471, 12, 100, 8},
            {K::ComboBox, diffusion::kMinSegment, "", 573, 10, 48, 30, 0,
             {"5", "6", "7", "8", "9", "10", "12", "15", "20"}},
            {K::MultiEdit, diffusion::kReport, "", 7, 38, 684, 318},
        }};
    return t;
}
