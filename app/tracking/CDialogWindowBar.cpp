// Template 143: the "Gaussian Fit" bar of the PSF window.
#include "res/Resources.h"
#include "app/tracking/CDialogWindow.h"

// Describes the bar as plain data in one static template, built at the first call and handed out
// by reference afterwards, so callers share a single object that outlives them. The labels all
// carry the id -1, which leaves only the buttons, check boxes and edit boxes to be told apart by
// id.
const DialogTemplate& GaussFitBarTemplate()
{
    using K = ControlKind;
    using W = CDialogWindow;
    // Rows from the frame number down step by 22 units, with each label 2 units below the top of
    // its box: Chi2 has its box at 102 and its label at 104. One more row would start at 256 and
    // end at 270, still inside the height of 302.
    static const DialogTemplate t{
        W::IDD_GAUSS_FIT, "Gaussian Fit", 104, 302,
        {
            {K::PushButton, W::kClose, "Close", 7, 7, 50, 14},
            {K::CheckBox, W::kGrid, "Grid", 7, 28, 40, 10},
            {K::CheckBox, W::kGauss, "Gauss", 55, 28, 42, 10},
            {K::CheckBox, W::kResetVue, "Reset Vue", 7, 42, 46, 10},
            {K::CheckBox, W::kNormalize, "Normalize", 55, 42, 46, 10},
            {K::Edit, W::kFitText, "", 7, 58, 90, 14},
            {K::Static, -1, "Frame N\u00b0", 7, 82, 40, 8},
            {K::Edit, W::kFrame, "", 47, 80, 50, 14},
            {K::Static, -1, "Chi2", 7, 104, 38, 8},
            {K::Edit, W::kChi2, "", 47, 102, 50, 14},
            {K::Static, -1, "z0", 7, 126, 38, 8},
            {K::Edit, W::kZ0, "", 47, 124, 50, 14},
            {K::Static, -1, "A", 7, 148, 38, 8},
            {K::Edit, W::kAmplitude, "", 47, 146, 50, 14},
            {K::Static, -1, "cx(um)", 7, 170, 38, 8},
            {K::Edit, W::kCxUm, "", 47, 168, 50, 14},
            {K::Static, -1, "sx(um)", 7, 192, 38, 8},
            {K::Edit, W::kSxUm, "", 47, 190, 50, 14},
            {K::Static, -1, "cy(um)", 7, 214, 38, 8},
            {K::Edit, W::kCyUm, "", 47, 212, 50, 14},
            {K::Static, -1, "sy(um)", 7, 236, 38, 8},
            {K::Edit, W::kSyUm, "", 47, 234, 50, 14},
        }};
    return t;
}
