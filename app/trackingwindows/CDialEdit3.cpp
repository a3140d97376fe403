// The Drift Correction dialog.
#include "app/trackingwindows/CDialEdit3.h"

#include "app/CzefoView3.h"
#include "platform/Services.h"

#include <cstring>

using namespace drift;

CDialEdit3::CDialEdit3(CzefoView3* view) : Dialog(181), m_pView(view) {}

bool CDialEdit3::OnInitDialog()
{
    OnClicked(kClose, [this] { hide(); });
    OnClicked(kCompute, [this] { m_pView->ComputeDriftCorrection(0); });
    OnClicked(kApply, [this] { m_pView->ComputeDriftCorrection(1); });
    OnClicked(kSave, [this] { OnSaveDriftCorrection(); });
    return true;
}

void CDialEdit3::OnSaveDriftCorrection()
{
    std::string path;
    if (!FileDialog::GetSavePath(path))
        return;
    // The table is written to the path as chosen; the buffer keeps what fits.
    std::strncpy(FileNameDrift, path.c_str(), sizeof FileNameDrift - 1);
    FileNameDrift[sizeof FileNameDrift - 1] = '\0';
    m_pView->SaveDriftTable(path.c_str());
}

void CDialEdit3::ShowReport(const std::string& text)
{
    // The report keeps its CR LF line ends; the box shows plain lines.
    std::string shown;
    shown.reserve(text.size());
    for (char c : text)
        if (c != '\r')
            shown += c;
    SetDlgItemText(kReport, shown);
}
