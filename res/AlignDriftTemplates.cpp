// Templates 158 "Alignment" and 181 "Drift Correction".
#include "res/Resources.h"

namespace {
using K = ControlKind;
} // namespace

const DialogTemplate& AlignmentTemplate()
{
    static const DialogTemplate t{
        158, "Alignment", 358, 247,
        {
            {K::GroupBox, -1, "Model", 7, 7, 110, 120, kCtlHidden},
            {K::Radio, 1105, "No Align", 14, 20, 60, 10, kCtlGroup},
            {K::Radio, 1191, "", 14, 36, 12, 10},
            {K::GroupBox, -1, "1", 30, 32, 20, 18},
            {K::GroupBox, -1, "2", 52, 32, 20, 18},
            {K::Radio, 1103, "", 14, 60, 12, 10, kCtlHidden},
            {K::GroupBox, -1, "1", 30, 56, 14, 18, kCtlHidden},
            {K::GroupBox, -1, "2", 46, 56, 14, 18, kCtlHidden},
            {K::GroupBox, -1, "3", 62, 56, 14, 18, kCtlHidden},
            {K::Radio, 1010, "", 14, 88, 12, 10, kCtlHidden},
            {K::GroupBox, -1, "1", 30, 80, 20, 14, kCtlHidden},
            {K::GroupBox, -1, "2", 52, 80, 20, 14, kCtlHidden},
            {K::GroupBox, -1, "3", 30, 96, 20, 14, kCtlHidden},
            {K::GroupBox, -1, "4", 52, 96, 20, 14, kCtlHidden},

            {K::GroupBox, -1, "Distorsion", 124, 7, 110, 180},
            {K::CheckBox, 1257, "Shift", 132, 20, 90, 10},
            {K::CheckBox, 1162, "Rotate", 132, 34, 90, 10},
            {K::CheckBox, 1185, "Streching", 132, 48, 90, 10},
            {K::CheckBox, 1108, "Shearing", 132, 62, 90, 10},
            {K::CheckBox, 1111, "Optic Distorsion", 132, 76, 90, 10},
            {K::PushButton, 1110, "Fit", 132, 94, 44, 14},
            {K::PushButton, 1112, "Reset", 182, 94, 44, 14},
            {K::Static, -1, "Chi2", 132, 116, 20, 8},
            {K::Edit, 1121, "", 156, 114, 70, 12},
            {K::CheckBox, 1118, "Apply Transform", 132, 134, 90, 10},

            {K::PushButton, 1119, "Open Transform File", 242, 7, 108, 14},
            {K::PushButton, 1120, "Save Transform File", 242, 24, 108, 14},
            {K::CheckBox, 1104, "Grid", 242, 44, 100, 10},
            {K::CheckBox, 1043, "Superposed", 242, 57, 100, 10},
            {K::CheckBox, 1192, "View peaks\nWindow1 <--> Window2", 242, 70, 108, 18},
            {K::CheckBox, 1122, "Merge colors", 242, 91, 100, 10},
            {K::CheckBox, 1195, "Multi-color", 242, 104, 100, 10},
            {K::CheckBox, 1042, "Red-Green/Red-Blue", 242, 117, 100, 10},
            {K::CheckBox, 1134, "Inverse Color", 242, 130, 100, 10},
            {K::CheckBox, 1198, "Fix", 242, 143, 40, 10},
            {K::CheckBox, 1201, "", 286, 143, 12, 10},
            {K::CheckBox, 1123, "Adapt contrast  /  Brightness", 7, 194, 150, 10},
            {K::Static, -1, "C", 7, 210, 8, 8},
            {K::Slider, 1149, "", 18, 206, 150, 15},
            {K::Static, -1, "B", 7, 226, 8, 8},
            {K::Slider, 1150, "", 18, 222, 150, 15},
            {K::DefPushButton, 1117, "Close", 300, 226, 50, 14},
        }};
    return t;
}

const DialogTemplate& DriftTemplate()
{
    static const DialogTemplate t{
        181, "Drift Correction", 486, 347,
        {
            {K::DefPushButton, 1, "Close", 429, 7, 50, 14},
            {K::PushButton, 1169, "Compute Drift Correction", 7, 7, 100, 14},
            {K::PushButton, 1170, "Apply Drift Correction", 112, 7, 100, 14},
            {K::CheckBox, 1171, "Select All Particles", 220, 9, 90, 10},
            {K::PushButton, 1141, "Save Drift Correction", 316, 7, 100, 14},
            {K::MultiEdit, 1168, "", 7, 28, 472, 312},
        }};
    return t;
}
