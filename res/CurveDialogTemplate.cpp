// Template 137: the Curve dialog (control column on the left; the plot window, id 2001, is
// created by the dialog right of it).
#include "res/Resources.h"

namespace {
using K = ControlKind;
} // namespace

const DialogTemplate& CurveDialogTemplate()
{
    static const DialogTemplate t{
        137, "Curve", 535, 449,
        {
            {K::PushButton, 1038, "Close", 0, 0, 32, 13},
            {K::PushButton, 57607, "Print", 35, 0, 29, 12},
            {K::PushButton, 1133, "Save", 68, 0, 27, 12},
            {K::ComboBox, 1066, "", 0, 16, 97, 79, 0,
             {"Msd", "Msd (Directed only)", "Msd (Confined only)", "DETECT MOTION TYPE",
              "Instantaneous Diffusion", "Intensity", "Intensity sum", "INT. W1 & W2",
              "INT. SUM W1 & W2", "INT. SUM + VELOCITY", "Velocity", "Trajectory", "Lifetime"}},
            {K::Radio, 1300, "10ms", 2, 34, 30, 10, kCtlHidden | kCtlGroup},
            {K::Radio, 1301, "33ms", 34, 34, 29, 9, kCtlHidden},
            {K::Radio, 1302, "100ms", 64, 34, 32, 10, kCtlHidden},
            {K::GroupBox, -1, "", 0, 42, 97, 38},
            {K::Radio, 1147, "  All frames", 6, 50, 51, 10, kCtlGroup},
            {K::Radio, 1148, "", 5, 64, 12, 8},
            {K::Edit, 1145, "", 21, 61, 28, 14},
            {K::Static, -1, "to", 58, 63, 8, 8},
            {K::Edit, 1146, "", 68, 61, 27, 14},
            {K::CheckBox, 1186, "Intensity Window 1", 11, 85, 78, 10, kCtlHidden},
            {K::CheckBox, 1043, "Raw intensity", 11, 85, 59, 10},
            {K::GroupBox, -1, "", 6, 92, 75, 29},
            {K::CheckBox, 1041, "All peaks", 11, 99, 44, 10},
            {K::CheckBox, 1033, "Log", 11, 109, 27, 10, kCtlHidden},
            {K::CheckBox, 1050, "Separate", 36, 109, 45, 10},
            {K::CheckBox, 1199, "Smooth", 11, 123, 40, 10},
            {K::CheckBox, 1042, "Set min to zero", 11, 134, 64, 10},
            {K::CheckBox, 1194, "Reset Zoom", 11, 144, 54, 10},
            {K::GroupBox, -1, "", 0, 148, 95, 39},
            {K::CheckBox, 1035, "Histogram", 11, 159, 48, 10},
            {K::Edit, 1036, "", 11, 171, 28, 15},
            {K::Static, -1, "bins", 45, 174, 20, 8},
            {K::GroupBox, -1, "MSD", 0, 192, 98, 238},
            {K::Static, -1, "Velocity", 1, 204, 28, 8},
            {K::CheckBox, 1113, ">=", 30, 200, 27, 10},
            {K::CheckBox, 1124, "<", 30, 210, 21, 10},
            {K::Edit, 1143, "", 57, 203, 35, 14},
            {K::CheckBox, 1153, "Fit", 5, 220, 24, 10},
            {K::CheckBox, 1132, "D 2-4", 30, 220, 33, 10},
            {K::CheckBox, 1270, "D1-4", 64, 220, 31, 10},
            {K::CheckBox, 1161, "Edit", 5, 234, 28, 10},
            {K::CheckBox, 1160, "View fitted points only", 5, 246, 87, 10},
            {K::ComboBox, 1061, "", 12, 260, 78, 79, 0,
             {"4Dt", "4Dt + E", "4Dt + (v)2(t)2", "4Dt + (v)2(t)2 + E", "Confined", "Anomalous"}},
            {K::Static, -1, "%", 7, 277, 8, 8},
            {K::Slider, 1069, "", 16, 276, 66, 11},
            {K::Static, 1071, "0.1", 19, 285, 23, 9},
            {K::Static, -1, "Chi2", 5, 296, 30, 8},
            {K::Edit, 1168, "", 40, 293, 51, 15},
            {K::Static, -1, "D(um2/s)", 5, 319, 34, 8},
            {K::Edit, 1062, "", 40, 316, 51, 15},
            {K::Static, -1, "v(um/s)", 5, 336, 34, 8},
            {K::Edit, 1063, "", 40, 333, 51, 14},
            {K::Static, -1, "L2(um)", 5, 352, 34, 8},
            {K::Edit, 1070, "", 40, 349, 51, 14},
            {K::Static, -1, "Alpha", 5, 369, 34, 8},
            {K::Edit, 1156, "", 40, 366, 52, 14},
            {K::Static, -1, "E", 5, 386, 34, 8},
            {K::Edit, 1044, "", 40, 383, 52, 14},
            {K::Slider, 1140, "", 1, 401, 89, 12},
            {K::Static, 1139, "particule #1", 2, 420, 53, 8},
            {K::PushButton, 1142, "<", 58, 416, 12, 10},
            {K::PushButton, 1141, ">", 74, 416, 11, 9},
        }};
    return t;
}
