/*
 * Connects the motion report window to the view, which computes, saves and stores the report.
 * Buttons and the segment list are wired once in OnInitDialog, and each handler tests the view
 * pointer before using it. A dropped file takes a longer path: its URLs become local paths, the
 * first is read as a project, and only a successful read starts the same computation as the
 * Compute button. Drops reach that path either through the dialog's own events or through an event
 * filter on the edit box.
 */
#include "app/analysiswindows/CDialEdit.h"

#include "analysis/MotionReport.h"
#include "app/CzefoView3.h"
#include "platform/Services.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QUrl>

// The controls of template 177.
using namespace diffusion;

namespace {

// The index is the entry's position in the kMinSegment list, so order and length must match that
// list. The two functions below also repeat the count 9.
constexpr int kMinSegmentSizes[9] = {5, 6, 7, 8, 9, 10, 12, 15, 20};

// Skips URLs that are not local files, so the result can be empty although the drop carried URLs;
// OnDropFiles accepts that.
std::vector<std::string> LocalPaths(const QMimeData* data)
{
    std::vector<std::string> paths;
    if (!data)
        return paths;
    for (const QUrl& u : data->urls())
        if (u.isLocalFile())
            paths.push_back(u.toLocalFile().toStdString());
    return paths;
}

} // namespace

CDialEdit::CDialEdit(CzefoView3* view) : Dialog(IDD_DIFFUSION_DIALOG, nullptr), m_pView(view)
{
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setAcceptDrops(true);
}

bool CDialEdit::OnInitDialog()
{
    OnClicked(kSave, [this] { OnSaveReport(); });
    OnClicked(kClear, [this] { OnClearReport(); });
    OnClicked(kCompute, [this] { OnComputeReport(); });
    OnSelChange(kMinSegment, [this] { OnMinSegmentSelect(); });
    if (auto* edit = qobject_cast<QPlainTextEdit*>(GetDlgItem(kReport))) {
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        edit->setAcceptDrops(true);
        // Qt delivers drag and drop events of a scrolling edit to its viewport, so a filter on the
        // edit itself would miss them.
        edit->viewport()->installEventFilter(this);
    }
    return true;
}

void CDialEdit::OnComputeReport()
{
    if (m_pView)
        m_pView->ComputeDiffusionReport(IsDlgButtonChecked(kAllTrajectories) ? 1 : 0,
                                        IsDlgButtonChecked(kDiffusionMode) ? 1 : 0);
}

void CDialEdit::OnSaveReport()
{
    std::string path;
    if (!FileDialog::GetSavePath(path))
        return;
    if (m_pView)
        m_pView->SaveDiffusionReport(path);
}

void CDialEdit::OnClearReport()
{
    if (!m_pView)
        return;
    if (m_pView->m_pDiffusionDlg)
        m_pView->m_pDiffusionDlg->SetReportText("");
    m_pView->m_strReport.clear();
}

void CDialEdit::OnMinSegmentSelect()
{
    const int sel = GetComboSel(kMinSegment);
    // Entry 6 stores size 12, for example; without a selection the old size stays. The report is
    // not recomputed here.
    if (sel >= 0 && sel < 9 && m_pView)
        m_pView->m_nMinSegmentSize = kMinSegmentSizes[sel];
}

void CDialEdit::SelectMinSegmentItem(int size)
{
    // Inverse of OnMinSegmentSelect: 12 selects entry 6, while 11 matches nothing and leaves the
    // selection alone.
    for (int i = 0; i < 9; ++i)
        if (kMinSegmentSizes[i] == size)
            SetComboSel(kMinSegment, i);
}

void CDialEdit::OnDropFiles(const std::vector<std::string>& paths)
{
    if (paths.empty() || !m_pView)
        return;
    // Only the first path is read, without the Playback dialog or the stack check. A file
    // that is no project has been refused with a message; the report stays as it is.
    if (m_pView->ReadProjectFile(paths.front(), 0))
        OnComputeReport();
}

void CDialEdit::SetReportText(const std::string& text)
{
    SetDlgItemText(kReport, analysis::ReportTextForEdit(text));
}

std::string CDialEdit::GetReportText() const
{
    return analysis::ReportTextFromEdit(GetDlgItemText(kReport));
}

void CDialEdit::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CDialEdit::dropEvent(QDropEvent* event)
{
    const std::vector<std::string> paths = LocalPaths(event->mimeData());
    event->acceptProposedAction();
    OnDropFiles(paths);
}

bool CDialEdit::eventFilter(QObject* watched, QEvent* event)
{
    // Files dropped on the report edit are projects too, not text to insert.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // Qt derives the drag enter and drag move events from QDropEvent, so one cast serves both
        // types.
        auto* e = static_cast<QDropEvent*>(event);
        if (e->mimeData()->hasUrls()) {
            e->acceptProposedAction();
            // Returning true keeps the event from the edit. Drags without URLs, such as plain
            // text, fall through to the base class.
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto* e = static_cast<QDropEvent*>(event);
        if (e->mimeData()->hasUrls()) {
            const std::vector<std::string> paths = LocalPaths(e->mimeData());
            e->acceptProposedAction();
            OnDropFiles(paths);
            return true;
        }
    }
    return Dialog::eventFilter(watched, event);
}
