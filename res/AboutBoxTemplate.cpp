// Template 100: the About box.
#include "res/ControlIds.h"
#include "res/Resources.h"
#include "res/ResourceIds.h"

const DialogTemplate& AboutBoxTemplate()
{
    // Built on the first call and kept until exit, so the reference stays valid. U+00A0 is a
    // no-break space, keeping "version" and its number together.
    static const DialogTemplate t{
        IDD_ABOUTBOX, "Quendil", 217, 55,
        {
            {ControlKind::Frame, about::kIcon, "icon:128", 11, 17, 20, 20},
            {ControlKind::Static, IDC_STATIC, "Quendil version\u00a01.0", 40, 10, 119, 8},
            {ControlKind::DefPushButton, IDOK, "OK", 178, 7, 32, 14},
        }};
    return t;
}
