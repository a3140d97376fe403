// Templates 152 "P(R2,tlag)", 154 (Two Component) and 177 "Compute Diffusion Coeff.": the
// squared-displacement distribution, the population sizes over time lags and the motion
// report. The plot windows of the first two lie right of the control column (150 pixels).
#include "res/Resources.h"

namespace {
using K = ControlKind;
} // namespace

const DialogTemplate& SquaredDisplacementTemplate()
{
    static const DialogTemplate t{
        152, "P(R2,tlag)", 411, 314,
        {
            {K::DefPushButton, 1086, "Close", 5, 5, 40, 14},
            {K::PushButton, 1082, "Print", 50, 5, 40, 14},
            {K::Static, -1, "tlag(s)", 5, 27, 30, 8},
            {K::Edit, 1187, "", 40, 25, 40, 12},
            {K::CheckBox, 1042, "All Peaks", 5, 43, 60, 10},
            {K::ComboBox, 1085, "", 5, 58, 85, 60, 0,
             {"One Component Model", "Two Component Model", "Three Component Model"}},
            {K::GroupBox, -1, "P(ri,tlag)", 3, 78, 88, 150},
            {K::CheckBox, 1154, "Fit", 8, 90, 40, 10},
            {K::Static, -1, "Chi2", 8, 106, 32, 8},
            {K::Edit, 1087, "", 42, 104, 45, 12},
            {K::Static, -1, "r0(um2)", 8, 122, 32, 8},
            {K::Edit, 1083, "", 42, 120, 45, 12},
            {K::Static, -1, "r1(um2)", 8, 138, 32, 8},
            {K::Edit, 1084, "", 42, 136, 45, 12},
            {K::Static, -1, "r2(um2)", 8, 154, 32, 8},
            {K::Edit, 1165, "", 42, 152, 45, 12},
            {K::Static, -1, "r3(um2)", 8, 170, 32, 8},
            {K::Edit, 1116, "", 42, 168, 45, 12},
            {K::Static, -1, "Alpha", 8, 186, 32, 8},
            {K::Edit, 1170, "", 42, 184, 45, 12},
            {K::Static, -1, "Alpha2", 8, 202, 32, 8},
            {K::Edit, 1178, "", 42, 200, 45, 12},
        }};
    return t;
}

const DialogTemplate& TwoComponentTemplate()
{
    static const std::vector<std::string> models = {
        "4Dt", "4Dt + E", "4Dt + (v)2(t)2", "4Dt + (v)2(t)2 + E", "Confined"};
    static const DialogTemplate t{
        154, "", 426, 329,
        {
            {K::DefPushButton, 1098, "Close", 5, 5, 40, 14},
            {K::PushButton, 1097, "Print", 50, 5, 40, 14},
            {K::GroupBox, -1, "Define", 3, 23, 88, 118},
            {K::CheckBox, 1042, "All Peaks", 8, 34, 60, 10},
            {K::Static, -1, "Lag min(s)", 8, 50, 38, 8},
            {K::Edit, 1095, "", 50, 48, 37, 12},
            {K::Static, -1, "Lag max(s)", 8, 66, 38, 8},
            {K::Edit, 1096, "", 50, 64, 37, 12},
            {K::Static, -1, "Step Lag(s)", 8, 82, 40, 8},
            {K::Edit, 1166, "", 50, 80, 37, 12},
            {K::ComboBox, 1100, "", 8, 96, 79, 40, 0, {"Two Component", "Three Component"}},
            {K::CheckBox, 1161, "Create", 8, 112, 40, 10},
            {K::Static, -1, "View", 8, 127, 20, 8},
            {K::ComboBox, 1091, "", 30, 125, 57, 60, 0, {"r1", "r2", "r3", "Alpha", "Alpha2"}},
            {K::GroupBox, -1, "Fit", 3, 145, 88, 180},
            {K::CheckBox, 1155, "Fit", 8, 156, 40, 10},
            {K::Static, -1, "Model r1", 8, 172, 32, 8},
            {K::ComboBox, 1089, "", 8, 181, 79, 60, 0, models},
            {K::Static, -1, "Model r2", 8, 197, 32, 8},
            {K::ComboBox, 1090, "", 8, 206, 79, 60, 0, models},
            {K::Static, -1, "Model r3", 8, 222, 32, 8},
            {K::ComboBox, 1101, "", 8, 231, 79, 60, 0, models},
            {K::Static, -1, "Chi2", 8, 250, 32, 8},
            {K::Edit, 1175, "", 42, 248, 45, 12},
            {K::Static, -1, "D(um2/s)", 8, 264, 32, 8},
            {K::Edit, 1188, "", 42, 262, 45, 12},
            {K::Static, -1, "v(um/s)", 8, 278, 32, 8},
            {K::Edit, 1189, "", 42, 276, 45, 12},
            {K::Static, -1, "L2(um)", 8, 292, 32, 8},
            {K::Edit, 1190, "", 42, 290, 45, 12},
            {K::Static, -1, "E", 8, 306, 32, 8},
            {K::Edit, 1171, "", 42, 304, 45, 12},
            {K::Static, -1, "Fraction", 8, 320, 32, 8},
            {K::Edit, 1099, "", 42, 318, 45, 12},
        }};
    return t;
}

const DialogTemplate& DiffusionReportTemplate()
{
    static const DialogTemplate t{
        177, "Compute Diffusion Coeff.", 748, 363,
        {
            {K::DefPushButton, 1, "Close", 698, 0, 50, 14},
            {K::PushButton, 1165, "Save", 7, 9, 50, 14},
            {K::PushButton, 1141, "Clear", 79, 9, 50, 14},
            {K::PushButton, 1166, "Compute", 153, 9, 50, 14},
            {K::CheckBox, 1167, "All Trajectories", 238, 9, 63, 10},
            {K::CheckBox, 1043, "Diffusion mode", 309, 9, 63, 10},
            {K::CheckBox, 1179, "Sort", 377, 9, 29, 10},
            {K::CheckBox, 1180, "D1-4", 237, 25, 31, 10, kCtlHidden},
            {K::CheckBox, 1050, "D2-4", 276, 25, 31, 10, kCtlHidden},
            {K::Static, -1, "Minimum  size of segments", 471, 12, 100, 8},
            {K::ComboBox, 1182, "", 573, 10, 48, 30, 0,
             {"5", "6", "7", "8", "9", "10", "12", "15", "20"}},
            {K::MultiEdit, 1164, "", 7, 38, 684, 318},
        }};
    return t;
}
