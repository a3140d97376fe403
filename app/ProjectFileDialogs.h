// The project reader's and writer's steps on the tool dialogs (Playback, Detect,
// Alignment): each does nothing while its dialog does not exist, so the project's fields
// always reach the view and the document, and the dialogs follow when they are there.
#pragma once

#include <cstdint>
#include <vector>

class CzefoView3;
class QWidget;

namespace project_dialogs {

// Ids of the Alignment dialog's nine stored boxes, in the file's order: "No Align", the
// three layout radios, "Rotate", "Shift", "Streching", "Shearing", "Optic Distorsion".
constexpr int kAlignCheckIds[9] = {1105, 1191, 1103, 1010, 1162, 1257, 1185, 1108, 1111};
// The nine states of an Alignment dialog as it is created: "No Align" and "Shift" ticked.
constexpr int32_t kAlignCheckDefaults[9] = {1, 0, 0, 0, 0, 1, 0, 0, 0};

// ---- Playback dialog ----
bool PlaybackExists(CzefoView3& view);
int32_t PlaybackDelay(CzefoView3& view);
void SetPlaybackDelay(CzefoView3& view, int32_t ms);
// Block A's five boxes, right after their values are read.
void SetPlaybackBlockAChecks(CzefoView3& view);
// Automatic delete, search new, the threshold slider, then "Fix threshold".
void SetPlaybackRegionBlock(CzefoView3& view);
// "Alex 1-2", "Alex 2-1" and "Adapt contrast" from the document.
void SetPlaybackAlexChecks(CzefoView3& view);
void PlaybackUpdateControls(CzefoView3& view);
void PlaybackShowFrameNumber(CzefoView3& view, int frame);
// "View background" ticked.
void CheckPlaybackViewBackground(CzefoView3& view);

// The windows a BMP export hides while it renders the view: Playback, Curve, P(R2,tlag),
// Two Component and Alignment, those that exist.
std::vector<QWidget*> ExportHiddenWindows(CzefoView3& view);

// ---- Detect dialog ----
// Creates it (hidden) when it does not exist yet.
void EnsureDetectDialog(CzefoView3& view);
uint8_t DetectLiveFilter(CzefoView3& view);
int32_t DetectAdaptContrastRegion(CzefoView3& view);
// Live filter, threshold slider at trunc(100 x fraction), "Adapt contrast region" and
// its handler.
void ApplyDetectState(CzefoView3& view, uint8_t liveFilter, float fraction, int32_t adaptContrastRegion);

// ---- Alignment dialog ----
// The nine states (the defaults above while the dialog does not exist).
void AlignmentChecks(CzefoView3& view, int32_t states[9]);
void SetAlignmentChecks(CzefoView3& view, const int32_t states[9]);
// A fitted or read transform: the layout and model boxes and "Fit" disabled, "Apply
// Transform" ticked.
void LockAlignmentForTransform(CzefoView3& view);
// "Inverse Color", "Multi-color", "Merge colors", "Fix", the box beside it, "View peaks".
void SetAlignmentDisplayChecks(CzefoView3& view);
// Runs "Apply Transform"'s handler when that box is ticked.
void ReapplyTransform(CzefoView3& view);

} // namespace project_dialogs
