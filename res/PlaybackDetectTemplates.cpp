// Templates 133 "Playback" and 134 "Detect": the tracking control panels.
#include "res/ControlIds.h"
#include "res/Resources.h"

namespace {
using K = ControlKind;
} // namespace

// The named controls stand here in the order of QUENDIL_PLAYBACK_CONTROLS in ControlIds.h. A new
// one needs an entry there first, which gives it both its name and its place in play::kAll. The
// numbers do not follow the layout: kFrom is 1010 and kTo is 1006, so reach a control by its name
// and never by adding to a neighbour's id.
const DialogTemplate& PlaybackTemplate()
{
    static const DialogTemplate t{
        133, "Playback", 474, 289,
        {
            {K::PushButton, play::kFirst, "<<", 7, 7, 28, 14},
            {K::PushButton, play::kPrevious, "<", 38, 7, 28, 14},
            {K::PushButton, play::kPlay, "Play", 69, 7, 44, 14},
            {K::PushButton, play::kNext, ">", 116, 7, 28, 14},
            {K::PushButton, play::kLast, ">>", 147, 7, 28, 14},

            {K::GroupBox, IDC_STATIC, "Playback", 7, 26, 230, 122},
            {K::Slider, play::kFrameSlider, "", 12, 37, 220, 15},
            {K::Static, IDC_STATIC, "Frame N\u00b0", 14, 56, 36, 8},
            {K::Static, play::kFrameLabel, "Static", 52, 56, 40, 8},
            {K::Radio, play::kAllFrames, "All frames", 14, 70, 52, 10, kCtlGroup},
            {K::Radio, play::kRange, "Play", 70, 70, 30, 10},
            {K::Edit, play::kFrom, "", 102, 69, 32, 12},
            {K::Static, IDC_STATIC, "to", 138, 71, 10, 8},
            {K::Edit, play::kTo, "", 150, 69, 32, 12},
            {K::CheckBox, play::kSaveAvi, "Save as Avi file", 14, 86, 80, 10},
            {K::CheckBox, play::kCheck6, "Check6", 120, 86, 40, 10, kCtlHidden},
            {K::CheckBox, play::kStackFrames, "Stack frames", 14, 99, 70, 10},
            {K::CheckBox, play::kResetStack, "Reset Stack", 120, 99, 60, 10},
            {K::CheckBox, play::kFixBackground, "Fix current stack as background", 14, 112, 170, 10},

            {K::GroupBox, IDC_STATIC, "Playback Delay", 7, 152, 230, 36},
            {K::Slider, play::kDelaySlider, "", 12, 165, 170, 15},
            {K::Static, play::kDelayLabel, "Static", 186, 168, 26, 8},
            {K::Static, IDC_STATIC, "ms", 214, 168, 14, 8},

            {K::Static, IDC_STATIC, "Number of Part.", 7, 198, 62, 8},
            {K::Edit, play::kParticleCount, "", 72, 196, 40, 12, kCtlReadOnly},
            {K::Slider, play::kThresholdSlider, "", 7, 216, 130, 15},
            {K::CheckBox, play::kFixThreshold, "Fix threshold", 142, 218, 64, 10},
            {K::PushButton, play::kClose, "Close", 7, 268, 50, 14},

            {K::GroupBox, IDC_STATIC, "Tracking setup", 245, 4, 222, 86},
            {K::CheckBox, play::kTrackingMode, "Tracking mode", 252, 15, 80, 10},
            {K::CheckBox, play::kImmobilized, "Immobilized\nparticles", 252, 27, 80, 18},
            {K::CheckBox, play::kGaussFilter, "Gauss filter", 252, 47, 80, 10},
            {K::CheckBox, play::kRemoveBackground, "Remove background", 252, 59, 94, 10},
            {K::CheckBox, play::kSelectedOnly, "Track selected \n particle only", 350, 15, 112, 18},
            {K::CheckBox, play::kSearchNew, "Search new particles", 350, 35, 112, 10},
            {K::CheckBox, play::kAutoDelete, "Automatic delete \nshort trajectories", 350, 47, 112, 18},
            {K::CheckBox, play::kManualDelete, "Manual delete\nshort trajectories", 350, 67, 112, 18},

            {K::GroupBox, IDC_STATIC, "ALEX", 245, 92, 222, 28},
            {K::CheckBox, play::kAlex12, "Alex 1-2", 252, 104, 46, 10},
            {K::CheckBox, play::kAlex21, "Alex 2-1", 302, 104, 46, 10},
            {K::CheckBox, play::kAdaptContrast, "Adapt contrast", 352, 104, 60, 10, kCtlHidden},
            {K::Slider, play::kAlexSlider, "", 414, 102, 50, 14, kCtlHidden},
            {K::CheckBox, play::kCtm, "CTM", 252, 122, 30, 10, kCtlHidden},
            {K::CheckBox, play::kCt, "CT", 290, 122, 30, 10, kCtlHidden},

            {K::GroupBox, IDC_STATIC, "Setup", 245, 122, 222, 76},
            {K::Static, IDC_STATIC, "Video rate (s)", 252, 135, 78, 8},
            {K::Edit, play::kFrameTime, "", 330, 133, 34, 12},
            {K::Static, IDC_STATIC, "Resolution (um/px)", 252, 150, 78, 8},
            {K::Edit, play::kPixelSize, "", 330, 148, 34, 12},
            {K::Static, IDC_STATIC, "Dim part.(um)", 252, 165, 78, 8},
            {K::Edit, play::kParticleSize, "", 330, 163, 34, 12},
            {K::Static, IDC_STATIC, "Max part. disp.(um)", 252, 180, 78, 8},
            {K::Edit, play::kMaxDisplacement, "", 330, 178, 34, 12},
            {K::Static, IDC_STATIC, "Death (frames)", 370, 135, 60, 8},
            {K::Edit, play::kDeathFrames, "", 432, 133, 30, 12},
            {K::Static, IDC_STATIC, "short trajectories (frames)", 370, 148, 60, 16},
            {K::Edit, play::kShortTrajectories, "", 432, 148, 30, 12},
            {K::Static, IDC_STATIC, "Eccentricity max", 370, 165, 60, 16},
            {K::Edit, play::kEccentricity, "", 432, 165, 30, 12},

            {K::GroupBox, IDC_STATIC, "Display", 245, 200, 222, 86},
            {K::CheckBox, play::kPeakZone, "Peak zone search", 252, 211, 110, 10},
            {K::CheckBox, play::kShowTrajectories, "Display trajectories", 252, 223, 110, 10},
            {K::Static, IDC_STATIC, "Width line", 252, 237, 40, 8},
            {K::Edit, play::kLineWidth, "", 294, 235, 24, 12},
            {K::CheckBox, play::kUserColor, "User Color Trajectory", 252, 251, 100, 10},
            {K::Frame, play::kSwatch, "", 354, 249, 14, 12},
            {K::CheckBox, play::kShowPsf, "Display PSF", 252, 265, 70, 10},
            {K::CheckBox, play::kShowLabels, "Display peak label", 370, 211, 90, 10},
            {K::CheckBox, play::kViewBackground, "View background", 370, 223, 90, 10},
            {K::CheckBox, play::kSuperposition, "Superposition", 370, 235, 90, 10},
            {K::CheckBox, play::kInvert, "Invert", 370, 247, 90, 10},
        }};
    // Five controls start hidden: kCheck6, kAdaptContrast, kAlexSlider, kCtm and kCt. They keep
    // their ids, so code can still address or show them, and dropping one from the template would
    // leave its entry in play::kAll without a control. The "Static" texts of kFrameLabel and
    // kDelayLabel are placeholders that show until code writes a value.
    return t;
}

// Since the four radio buttons form one group, choosing "Delete All particles" clears "Detect
// particles": the panel holds one chosen action at a time, and the boxes drawn around the pairs do
// not separate them. Setting kCtlGroup on kDeleteAll would let one button of each pair be on
// together, and code that expects a single choice would then meet two. The buttons cannot be
// handled as an id range either, because their ids run 1024, 1023, 1027, 1028 and the slider
// kThreshold is 1025.
const DialogTemplate& DetectTemplate()
{
    // No control starts a group: the four radio buttons form one.
    static const DialogTemplate t{
        134, "Detect", 363, 273,
        {
            {K::DefPushButton, detect::kClose, "Close", 306, 252, 50, 14},
            {K::GroupBox, IDC_STATIC, "Region", 7, 4, 170, 118},
            {K::PushButton, detect::kDefineRegion, "Define new Region", 14, 16, 76, 14},
            {K::PushButton, detect::kDeleteRegion, "Delete Region", 94, 16, 60, 14},
            {K::PushButton, detect::kShiftRegion, "<->", 158, 16, 14, 14},
            {K::CheckBox, detect::kAdaptContrast, "Adapt contrast region", 14, 36, 100, 10},
            {K::Static, IDC_STATIC, "Area surface (AS)", 14, 52, 70, 8},
            {K::Edit, detect::kSurface, "", 90, 50, 60, 12},
            {K::Static, IDC_STATIC, "Area (A)", 14, 68, 70, 8},
            {K::Edit, detect::kArea, "", 90, 66, 60, 12},
            {K::Static, IDC_STATIC, "AS/A", 14, 84, 70, 8},
            {K::Edit, detect::kRatio, "", 90, 82, 60, 12},
            {K::PushButton, detect::kCompute, "Compute", 14, 100, 50, 14},
            {K::Static, IDC_STATIC, "um/intensity unit", 90, 98, 70, 8},
            {K::Edit, detect::kIntensityUnit, "", 90, 107, 40, 12},

            {K::GroupBox, IDC_STATIC, "Detect", 185, 4, 171, 118},
            {K::Radio, detect::kDetect, "Detect particles", 192, 16, 100, 10},
            {K::Radio, detect::kDetectInRegion, "Detect particles in region only", 192, 30, 150, 10},
            {K::Static, IDC_STATIC, "Filter particles", 192, 48, 80, 8},
            {K::Slider, detect::kThreshold, "", 190, 60, 160, 18},
            {K::Edit, detect::kThresholdText, "", 192, 82, 40, 12, kCtlReadOnly},
            {K::CheckBox, detect::kMorePeaks, "More Peaks", 192, 100, 80, 10},

            {K::GroupBox, IDC_STATIC, "Delete", 7, 128, 170, 46},
            {K::Radio, detect::kDeleteAll, "Delete All particles", 14, 140, 120, 10},
            {K::Radio, detect::kDeleteInRegion, "Delete particles in region", 14, 156, 120, 10},

            {K::GroupBox, IDC_STATIC, "Center Peaks", 185, 128, 171, 60},
            {K::CheckBox, detect::kDeleteInconsistent, "Delete inconsistent peaks", 192, 140, 150, 18},
            {K::PushButton, detect::kFitPositions, "Fit Positions", 192, 164, 60, 14},
        }};
    // kThresholdText is read-only, so the user changes the filter with the slider and the field
    // shows only what code writes into it. Some numbers here also occur in Playback: 1042 is
    // kMorePeaks here and kStackFrames there, and 1174 is kCompute here and kPixelSize there. A
    // handler shared by both panels must therefore check which dialog an id came from.
    return t;
}
