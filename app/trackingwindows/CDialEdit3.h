// The "Drift Correction" dialog (template 181): computes the stage drift from the
// reference trajectories, reports their spread before and after, applies the
// correction once and saves the drift table.
#pragma once

#include "platform/Dialog.h"
#include "res/ControlIds.h"

class CzefoView3;

class CDialEdit3 : public Dialog
{
    Q_OBJECT
public:
    explicit CDialEdit3(CzefoView3* view);

    bool OnInitDialog() override;
    void OnSaveDriftCorrection();
    // Shows the view's report in the report box.
    void ShowReport(const std::string& text);

    CzefoView3* m_pView = nullptr;
    char FileNameDrift[255] = {};
};
