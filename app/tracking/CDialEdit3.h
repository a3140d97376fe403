// The "Drift Correction" dialog (template 181): computes the stage drift from the
// reference trajectories, reports their spread before and after, applies the
// correction once and saves the drift table.
#pragma once

#include "platform/Dialog.h"

class CzefoView3;

namespace drift {
enum : int {
    kClose = 1, kCompute = 1169, kApply = 1170, kSelectAll = 1171, kSave = 1141, kReport = 1168,
};
} // namespace drift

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
