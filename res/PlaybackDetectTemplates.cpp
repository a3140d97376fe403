// Templates 133 "Playback" and 134 "Detect": the tracking control panels.
#include "res/Resources.h"

namespace {
using K = ControlKind;
} // namespace

const DialogTemplate& PlaybackTemplate()
{
    static const DialogTemplate t{
        133, "Playback", 474, 289,
        {
            {K::PushButton, 1000, "<<", 7, 7, 28, 14},
            {K::PushButton, 1001, "<", 38, 7, 28, 14},
            {K::PushButton, 1002, "Play", 69, 7, 44, 14},
            {K::PushButton, 1003, ">", 116, 7, 28, 14},
            {K::PushButton, 1004, ">>", 147, 7, 28, 14},

            {K::GroupBox, -1, "Playback", 7, 26, 230, 122},
            {K::Slider, 1007, "", 12, 37, 220, 15},
            {K::Static, -1, "Frame N\u00b0", 14, 56, 36, 8},
            {K::Static, 1012, "Static", 52, 56, 40, 8},
            {K::Radio, 1008, "All frames", 14, 70, 52, 10, kCtlGroup},
            {K::Radio, 1009, "Play", 70, 70, 30, 10},
            {K::Edit, 1010, "", 102, 69, 32, 12},
            {K::Static, -1, "to", 138, 71, 10, 8},
            {K::Edit, 1006, "", 150, 69, 32, 12},
            {K::CheckBox, 1197, "Save as Avi file", 14, 86, 80, 10},
            {K::CheckBox, 1130, "Check6", 120, 86, 40, 10, kCtlHidden},
            {K::CheckBox, 1042, "Stack frames", 14, 99, 70, 10},
            {K::CheckBox, 1050, "Reset Stack", 120, 99, 60, 10},
            {K::CheckBox, 1043, "Fix current stack as background", 14, 112, 170, 10},

            {K::GroupBox, -1, "Playback Delay", 7, 152, 230, 36},
            {K::Slider, 1013, "", 12, 165, 170, 15},
            {K::Static, 1014, "Static", 186, 168, 26, 8},
            {K::Static, -1, "ms", 214, 168, 14, 8},

            {K::Static, -1, "Number of Part.", 7, 198, 62, 8},
            {K::Edit, 1075, "", 72, 196, 40, 12, kCtlReadOnly},
            {K::Slider, 1173, "", 7, 216, 130, 15},
            {K::CheckBox, 1132, "Fix threshold", 142, 218, 64, 10},
            {K::PushButton, 1039, "Close", 7, 268, 50, 14},

            {K::GroupBox, -1, "Tracking setup", 245, 4, 222, 86},
            {K::CheckBox, 1152, "Tracking mode", 252, 15, 80, 10},
            {K::CheckBox, 1113, "Immobilized\nparticles", 252, 27, 80, 18},
            {K::CheckBox, 1159, "Gauss filter", 252, 47, 80, 10},
            {K::CheckBox, 1193, "Remove background", 252, 59, 94, 10},
            {K::CheckBox, 1115, "Track selected \n particle only", 350, 15, 112, 18},
            {K::CheckBox, 1184, "Search new particles", 350, 35, 112, 10},
            {K::CheckBox, 1131, "Automatic delete \nshort trajectories", 350, 47, 112, 18},
            {K::CheckBox, 1076, "Manual delete\nshort trajectories", 350, 67, 112, 18},

            {K::GroupBox, -1, "ALEX", 245, 92, 222, 28},
            {K::CheckBox, 1196, "Alex 1-2", 252, 104, 46, 10},
            {K::CheckBox, 1125, "Alex 2-1", 302, 104, 46, 10},
            {K::CheckBox, 1128, "Adapt contrast", 352, 104, 60, 10, kCtlHidden},
            {K::Slider, 1126, "", 414, 102, 50, 14, kCtlHidden},
            {K::CheckBox, 1183, "CTM", 252, 122, 30, 10, kCtlHidden},
            {K::CheckBox, 1136, "CT", 290, 122, 30, 10, kCtlHidden},

            {K::GroupBox, -1, "Setup", 245, 122, 222, 76},
            {K::Static, -1, "Video rate (s)", 252, 135, 78, 8},
            {K::Edit, 1169, "", 330, 133, 34, 12},
            {K::Static, -1, "Resolution (um/px)", 252, 150, 78, 8},
            {K::Edit, 1174, "", 330, 148, 34, 12},
            {K::Static, -1, "Dim part.(um)", 252, 165, 78, 8},
            {K::Edit, 1164, "", 330, 163, 34, 12},
            {K::Static, -1, "Max part. disp.(um)", 252, 180, 78, 8},
            {K::Edit, 1177, "", 330, 178, 34, 12},
            {K::Static, -1, "Death (frames)", 370, 135, 60, 8},
            {K::Edit, 1074, "", 432, 133, 30, 12},
            {K::Static, -1, "short trajectories (frames)", 370, 148, 60, 16},
            {K::Edit, 1180, "", 432, 148, 30, 12},
            {K::Static, -1, "Eccentricity max", 370, 165, 60, 16},
            {K::Edit, 1182, "", 432, 165, 30, 12},

            {K::GroupBox, -1, "Display", 245, 200, 222, 86},
            {K::CheckBox, 1200, "Peak zone search", 252, 211, 110, 10},
            {K::CheckBox, 1135, "Display trajectories", 252, 223, 110, 10},
            {K::Static, -1, "Width line", 252, 237, 40, 8},
            {K::Edit, 1163, "", 294, 235, 24, 12},
            {K::CheckBox, 1185, "User Color Trajectory", 252, 251, 100, 10},
            {K::Frame, 1045, "", 354, 249, 14, 12},
            {K::CheckBox, 1202, "Display PSF", 252, 265, 70, 10},
            {K::CheckBox, 1124, "Display peak label", 370, 211, 90, 10},
            {K::CheckBox, 1107, "View background", 370, 223, 90, 10},
            {K::CheckBox, 1079, "Superposition", 370, 235, 90, 10},
            {K::CheckBox, 1081, "Invert", 370, 247, 90, 10},
        }};
    return t;
}

const DialogTemplate& DetectTemplate()
{
    // No control starts a group: the four radio buttons form one.
    static const DialogTemplate t{
        134, "Detect", 363, 273,
        {
            {K::DefPushButton, 1040, "Close", 306, 252, 50, 14},
            {K::GroupBox, -1, "Region", 7, 4, 170, 118},
            {K::PushButton, 1016, "Define new Region", 14, 16, 76, 14},
            {K::PushButton, 1018, "Delete Region", 94, 16, 60, 14},
            {K::PushButton, 1141, "<->", 158, 16, 14, 14},
            {K::CheckBox, 1043, "Adapt contrast region", 14, 36, 100, 10},
            {K::Static, -1, "Area surface (AS)", 14, 52, 70, 8},
            {K::Edit, 1186, "", 90, 50, 60, 12},
            {K::Static, -1, "Area (A)", 14, 68, 70, 8},
            {K::Edit, 1188, "", 90, 66, 60, 12},
            {K::Static, -1, "AS/A", 14, 84, 70, 8},
            {K::Edit, 1187, "", 90, 82, 60, 12},
            {K::PushButton, 1174, "Compute", 14, 100, 50, 14},
            {K::Static, -1, "um/intensity unit", 90, 98, 70, 8},
            {K::Edit, 1163, "", 90, 107, 40, 12},

            {K::GroupBox, -1, "Detect", 185, 4, 171, 118},
            {K::Radio, 1024, "Detect particles", 192, 16, 100, 10},
            {K::Radio, 1023, "Detect particles in region only", 192, 30, 150, 10},
            {K::Static, -1, "Filter particles", 192, 48, 80, 8},
            {K::Slider, 1025, "", 190, 60, 160, 18},
            {K::Edit, 1172, "", 192, 82, 40, 12, kCtlReadOnly},
            {K::CheckBox, 1042, "More Peaks", 192, 100, 80, 10},

            {K::GroupBox, -1, "Delete", 7, 128, 170, 46},
            {K::Radio, 1027, "Delete All particles", 14, 140, 120, 10},
            {K::Radio, 1028, "Delete particles in region", 14, 156, 120, 10},

            {K::GroupBox, -1, "Center Peaks", 185, 128, 171, 60},
            {K::CheckBox, 1055, "Delete inconsistent peaks", 192, 140, 150, 18},
            {K::PushButton, 1260, "Fit Positions", 192, 164, 60, 14},
        }};
    return t;
}
