// Template 143: the "Gaussian Fit" bar of the PSF window.
#include "res/ControlIds.h"
#include "res/Resources.h"
#include "app/trackingwindows/CDialogWindow.h"

// The table is a function-local static: the first call builds it, and later calls return a
// reference to the same object, so callers may keep the reference.
const DialogTemplate& GaussFitBarTemplate()
{
    using K = ControlKind;
    // Each row gives kind, control id, text, x, y, width and height. Result rows are 22 units
    // apart, with the label 2 units below the top of its edit: "Frame" has its edit at y 80 and
    // label at 82, "Chi2" at 102 and 104. Edits start at x 47 and end at 97, where the wide fit
    // text (7 + 90) ends too. The labels share IDC_STATIC, so an id lookup cannot tell them apart.
    static const DialogTemplate t{
        CDialogWindow::IDD_GAUSS_FIT, "Gaussian Fit", 104, 302,
        {
            {K::PushButton, gaussfit::kClose, "Close", 7, 7, 50, 14},
            {K::CheckBox, gaussfit::kGrid, "Grid", 7, 28, 40, 10},
            {K::CheckBox, gaussfit::kGauss, "Gauss", 55, 28, 42, 10},
            {K::CheckBox, gaussfit::kResetVue, "Reset Vue", 7, 42, 46, 10},
            {K::CheckBox, gaussfit::kNormalize, "Normalize", 55, 42, 46, 10},
            {K::Edit, gaussfit::kFitText, "", 7, 58, 90, 14},
            {K::Static, IDC_STATIC, "Frame N\u00b0", 7, 82, 40, 8},
            {K::Edit, gaussfit::kFrame, "", 47, 80, 50, 14},
            {K::Static, IDC_STATIC, "Chi2", 7, 104, 38, 8},
            {K::Edit, gaussfit::kChi2, "", 47, 102, 50, 14},
            {K::Static, IDC_STATIC, "z0", 7, 126, 38, 8},
            {K::Edit, gaussfit::kZ0, "", 47, 124, 50, 14},
            {K::Static, IDC_STATIC, "A", 7, 148, 38, 8},
            {K::Edit, gaussfit::kAmplitude, "", 47, 146, 50, 14},
            {K::Static, IDC_STATIC, "cx(um)", 7, 170, 38, 8},
            {K::Edit, gaussfit::kCxUm, "", 47, 168, 50, 14},
            {K::Static, IDC_STATIC, "sx(um)", 7, 192, 38, 8},
            {K::Edit, gaussfit::kSxUm, "", 47, 190, 50, 14},
            {K::Static, IDC_STATIC, "cy(um)", 7, 214, 38, 8},
            {K::Edit, gaussfit::kCyUm, "", 47, 212, 50, 14},
            {K::Static, IDC_STATIC, "sy(um)", 7, 236, 38, 8},
            {K::Edit, gaussfit::kSyUm, "", 47, 234, 50, 14},
        }};
    return t;
}
