// The Compute Diffusion Coeff. dialog: shows the motion report in a large edit box, computes
// it for the selected trajectory or all of them, sets the minimum segment size, clears and
// saves it, and computes it for a project file dropped on it. Opened by the Curve dialog's
// "Edit" through the view's ShowDiffusionDialog; Close, Enter and Esc hide it.
#pragma once

#include "platform/Dialog.h"
#include "res/ControlIds.h"

#include <string>
#include <vector>

class CzefoView3;

constexpr int IDD_DIFFUSION_DIALOG = 177;

class CDialEdit : public Dialog
{
    Q_OBJECT
public:
    explicit CDialEdit(CzefoView3* view);

    bool OnInitDialog() override;

    void OnComputeReport();
    void OnSaveReport();
    void OnClearReport();
    void OnMinSegmentSelect();
    // Reads the first dropped path as the view's project, then computes the report.
    void OnDropFiles(const std::vector<std::string>& paths);
    // Selects the list entry of a minimum segment size (other sizes change nothing).
    void SelectMinSegmentItem(int size);

    // The report edit's text, lines ending in CR LF, and back.
    void SetReportText(const std::string& text);
    std::string GetReportText() const;

    CzefoView3* m_pView = nullptr;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
