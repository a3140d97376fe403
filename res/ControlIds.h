// The control ids of the dialog templates, named once: the templates of this folder and
// the dialogs that address their controls both use these names. The numbers are those
// the program has always had (project files and tests rely on some of them); never
// renumber one. Each family lists its controls in template order as X(name, id), so that
// the names become an enum and the ids a table (`kAll`) that the tests walk.
#pragma once

#include "res/ResourceIds.h"

// A label or box that the code never addresses.
constexpr int IDC_STATIC = -1;
// The plot window (`CCurve`) that the Curve, P(R2,tlag) and Two Component dialogs create.
constexpr int IDC_CURVE_WINDOW = 2001;

#define QUENDIL_CONTROL_ENUM(name, id) name = id,
#define QUENDIL_CONTROL_ID(name, id) id,

// Template 133, "Playback".
#define QUENDIL_PLAYBACK_CONTROLS(X) \
    X(kFirst, 1000) X(kPrevious, 1001) X(kPlay, 1002) X(kNext, 1003) X(kLast, 1004) \
    X(kFrameSlider, 1007) X(kFrameLabel, 1012) X(kAllFrames, 1008) X(kRange, 1009) \
    X(kFrom, 1010) X(kTo, 1006) X(kSaveAvi, 1197) X(kCheck6, 1130) X(kStackFrames, 1042) \
    X(kResetStack, 1050) X(kFixBackground, 1043) X(kDelaySlider, 1013) X(kDelayLabel, 1014) \
    X(kParticleCount, 1075) X(kThresholdSlider, 1173) X(kFixThreshold, 1132) X(kClose, 1039) \
    X(kTrackingMode, 1152) X(kImmobilized, 1113) X(kGaussFilter, 1159) \
    X(kRemoveBackground, 1193) X(kSelectedOnly, 1115) X(kSearchNew, 1184) X(kAutoDelete, 1131) \
    X(kManualDelete, 1076) X(kAlex12, 1196) X(kAlex21, 1125) X(kAdaptContrast, 1128) \
    X(kAlexSlider, 1126) X(kCtm, 1183) X(kCt, 1136) X(kFrameTime, 1169) X(kPixelSize, 1174) \
    X(kParticleSize, 1164) X(kMaxDisplacement, 1177) X(kDeathFrames, 1074) \
    X(kShortTrajectories, 1180) X(kEccentricity, 1182) X(kPeakZone, 1200) \
    X(kShowTrajectories, 1135) X(kLineWidth, 1163) X(kUserColor, 1185) X(kSwatch, 1045) \
    X(kShowPsf, 1202) X(kShowLabels, 1124) X(kViewBackground, 1107) X(kSuperposition, 1079) \
    X(kInvert, 1081)
namespace play {
enum : int { QUENDIL_PLAYBACK_CONTROLS(QUENDIL_CONTROL_ENUM) };
constexpr int kAll[] = {QUENDIL_PLAYBACK_CONTROLS(QUENDIL_CONTROL_ID)};
} // namespace play

// Template 134, "Detect".
#define QUENDIL_DETECT_CONTROLS(X) \
    X(kClose, 1040) X(kDefineRegion, 1016) X(kDeleteRegion, 1018) X(kShiftRegion, 1141) \
    X(kAdaptContrast, 1043) X(kSurface, 1186) X(kArea, 1188) X(kRatio, 1187) X(kCompute, 1174) \
    X(kIntensityUnit, 1163) X(kDetect, 1024) X(kDetectInRegion, 1023) X(kThreshold, 1025) \
    X(kThresholdText, 1172) X(kMorePeaks, 1042) X(kDeleteAll, 1027) X(kDeleteInRegion, 1028) \
    X(kDeleteInconsistent, 1055) X(kFitPositions, 1260)
namespace detect {
enum : int { QUENDIL_DETECT_CONTROLS(QUENDIL_CONTROL_ENUM) };
constexpr int kAll[] = {QUENDIL_DETECT_CONTROLS(QUENDIL_CONTROL_ID)};
} // namespace detect

// Template 137, "Curve".
#define QUENDIL_CURVE_CONTROLS(X) \
    X(kClose, 1038) X(kPrint, CMD_FILE_PRINT) X(kSave, 1133) X(kAnalysisList, 1066) \
    X(kNet10, 1300) X(kNet33, 1301) X(kNet100, 1302) X(kAllFrames, 1147) X(kFrameRange, 1148) \
    X(kFromFrame, 1145) X(kToFrame, 1146) X(kIntensityWindow1, 1186) X(kRaw, 1043) \
    X(kAllPeaks, 1041) X(kLog, 1033) X(kSeparate, 1050) X(kSmooth, 1199) X(kMinToZero, 1042) \
    X(kResetZoom, 1194) X(kHistogram, 1035) X(kBins, 1036) X(kAtLeast, 1113) X(kBelow, 1124) \
    X(kVelocity, 1143) X(kFit, 1153) X(kD24, 1132) X(kD14, 1270) X(kEdit, 1161) \
    X(kFittedOnly, 1160) X(kModelList, 1061) X(kFitRange, 1069) X(kFitRangeLabel, 1071) \
    X(kChi2, 1168) X(kD, 1062) X(kV, 1063) X(kL2, 1070) X(kAlpha, 1156) X(kE, 1044) \
    X(kParticleSlider, 1140) X(kParticleLabel, 1139) X(kPrevious, 1142) X(kNext, 1141)
namespace curvedlg {
enum : int { QUENDIL_CURVE_CONTROLS(QUENDIL_CONTROL_ENUM) };
constexpr int kAll[] = {QUENDIL_CURVE_CONTROLS(QUENDIL_CONTROL_ID)};
} // namespace curvedlg

// Template 143, "Gaussian Fit", the PSF window's bar.
#define QUENDIL_GAUSS_FIT_CONTROLS(X) \
    X(kClose, 1080) X(kGrid, 1151) X(kGauss, 1158) X(kResetVue, 1183) X(kNormalize, 1053) \
    X(kFitText, 1178) X(kFrame, 1054) X(kChi2, 1051) X(kZ0, 1052) X(kAmplitude, 1044) \
    X(kCxUm, 1167) X(kSxUm, 1173) X(kCyUm, 1176) X(kSyUm, 1179)
namespace gaussfit {
enum : int { QUENDIL_GAUSS_FIT_CONTROLS(QUENDIL_CONTROL_ENUM) };
constexpr int kAll[] = {QUENDIL_GAUSS_FIT_CONTROLS(QUENDIL_CONTROL_ID)};
} // namespace gaussfit

// Template 152, "P(R2,tlag)".
#define QUENDIL_SQUARED_DISP_CONTROLS(X) \
    X(kClose, 1086) X(kPrint, 1082) X(kTlag, 1187) X(kAllPeaks, 1042) X(kModel, 1085) \
    X(kFit, 1154) X(kChi2, 1087) X(kR0, 1083) X(kR1, 1084) X(kR2, 1165) X(kR3, 1116) \
    X(kAlpha, 1170) X(kAlpha2, 1178)
namespace sqdisp {
enum : int { QUENDIL_SQUARED_DISP_CONTROLS(QUENDIL_CONTROL_ENUM) };
constexpr int kAll[] = {QUENDIL_SQUARED_DISP_CONTROLS(QUENDIL_CONTROL_ID)};
constexpr int kCurveWindow = IDC_CURVE_WINDOW;
} // namespace sqdisp

// Template 154, Two Component.
#define QUENDIL_TWO_COMPONENT_CONTROLS(X) \
    X(kClose, 1098) X(kPrint, 1097) X(kAllPeaks, 1042) X(kLagMin, 1095) X(kLagMax, 1096) \
    X(kLagStep, 1166) X(kComponents, 1100) X(kCreate, 1161) X(kView, 1091) X(kFit, 1155) \
    X(kModelR1, 1089) X(kModelR2, 1090) X(kModelR3, 1101) X(kChi2, 1175) X(kD, 1188) \
    X(kV, 1189) X(kL2, 1190) X(kE, 1171) X(kFraction, 1099)
namespace twocomp {
enum : int { QUENDIL_TWO_COMPONENT_CONTROLS(QUENDIL_CONTROL_ENUM) };
constexpr int kAll[] = {QUENDIL_TWO_COMPONENT_CONTROLS(QUENDIL_CONTROL_ID)};
constexpr int kCurveWindow = IDC_CURVE_WINDOW;
} // namespace twocomp

// Template 158, "Alignment".
#define QUENDIL_ALIGNMENT_CONTROLS(X) \
    X(kNoAlign, 1105) X(kTwoHalves, 1191) X(kThreeParts, 1103) X(kFourParts, 1010) \
    X(kShift, 1257) X(kRotate, 1162) X(kStretch, 1185) X(kShear, 1108) X(kOptic, 1111) \
    X(kFit, 1110) X(kReset, 1112) X(kChi2, 1121) X(kApply, 1118) X(kOpenFile, 1119) \
    X(kSaveFile, 1120) X(kGrid, 1104) X(kSuperposed, 1043) X(kViewPeaks, 1192) \
    X(kMergeColors, 1122) X(kMultiColor, 1195) X(kRedBlue, 1042) X(kInverseColor, 1134) \
    X(kFixLeft, 1198) X(kFixRight, 1201) X(kAdaptBrightness, 1123) X(kContrast, 1149) \
    X(kBrightness, 1150) X(kClose, 1117)
namespace align {
enum : int { QUENDIL_ALIGNMENT_CONTROLS(QUENDIL_CONTROL_ENUM) };
constexpr int kAll[] = {QUENDIL_ALIGNMENT_CONTROLS(QUENDIL_CONTROL_ID)};
} // namespace align

// Template 177, "Compute Diffusion Coeff.".
#define QUENDIL_DIFFUSION_CONTROLS(X) \
    X(kClose, IDOK) X(kSave, 1165) X(kClear, 1141) X(kCompute, 1166) X(kAllTrajectories, 1167) \
    X(kDiffusionMode, 1043) X(kSort, 1179) X(kD14, 1180) X(kD24, 1050) X(kMinSegment, 1182) \
    X(kReport, 1164)
namespace diffusion {
enum : int { QUENDIL_DIFFUSION_CONTROLS(QUENDIL_CONTROL_ENUM) };
constexpr int kAll[] = {QUENDIL_DIFFUSION_CONTROLS(QUENDIL_CONTROL_ID)};
} // namespace diffusion

// Template 181, "Drift Correction".
#define QUENDIL_DRIFT_CONTROLS(X) \
    X(kClose, IDOK) X(kCompute, 1169) X(kApply, 1170) X(kSelectAll, 1171) X(kSave, 1141) \
    X(kReport, 1168)
namespace drift {
enum : int { QUENDIL_DRIFT_CONTROLS(QUENDIL_CONTROL_ENUM) };
constexpr int kAll[] = {QUENDIL_DRIFT_CONTROLS(QUENDIL_CONTROL_ID)};
} // namespace drift

// Template 100, the About box.
namespace about {
enum : int { kIcon = 1000 };
} // namespace about
