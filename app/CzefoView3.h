// The image view: the right-hand pane of a document's child frame. It shows the frame,
// takes the mouse, opens the tool dialogs, and is the shared workspace of one open stack
// (tracking parameters, region, work buffers, dialog pointers) that the dialogs and the
// frame loop read and write directly.
//
// Members of other subsystems are declared in the marked blocks and defined in their own
// modules; a block per subsystem keeps merges apart.
#pragma once

#include "platform/DocView.h"

#include <string>

class CzefoDoc;
class DialPlay2;
class CDialSelect;
class CDialVelocity;
class CDialPi;
class CDialPr;
class CDialAlign;
class CDialEdit;
class CDialEdit3;

class CzefoView3 : public View
{
    Q_OBJECT
public:
    CzefoView3();
    ~CzefoView3() override;

    CzefoDoc* GetDocument() const;

    void OnDraw(DeviceContext& dc) override;
    void OnUpdate(View* sender, long hint, void* hintObject) override;

    // Reads the three network weight files from the program folder (10, 100, 33 ms).
    static void LoadNetworkWeights();

    // ---- the tool dialogs, created on first use ----
    DialPlay2* m_pPlaybackDlg = nullptr;
    CDialSelect* m_pDetectDlg = nullptr;
    CDialVelocity* m_pCurveDlg = nullptr;
    CDialPi* m_pSquaredDisplacementDlg = nullptr;
    CDialPr* m_pTwoComponentDlg = nullptr;
    CDialAlign* m_pAlignmentDlg = nullptr;
    CDialEdit* m_pDiffusionDlg = nullptr;
    CDialEdit3* m_pDriftDlg = nullptr;

    int m_nNetFrameTime = 100;      // time base (ms) of the motion-classification network
    int m_nMinSegmentSize = 5;      // shortest segment of the motion report, frames

    // ==== View object, drawing, mouse (image view modules) ====

    // ==== Tracking parameters and frame loop (tracking modules) ====

    // ==== Curves and reports (analysis modules) ====
};
