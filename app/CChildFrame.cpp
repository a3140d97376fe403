/*
 * Builds the two panes of a document window and hands a dropped file to the document.
 * OnCreateClient stores the document pointer that OnDropFiles later relies on.
 */
#include "app/CChildFrame.h"

#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "app/zefoView2.h"
#include "platform/Services.h"
#include "res/ResourceIds.h"

#include <cstring>

CChildFrame::CChildFrame() = default;

CChildFrame::~CChildFrame() = default;

bool CChildFrame::OnCreateClient(CreateContext& context)
{
    m_pDoc = static_cast<CzefoDoc*>(context.document);
    if (!m_splitter.CreateStatic(this, 1, 2, ID_FIRST_PANE))
        return false;
    // The image view first: its constructor loads the network weights.
    if (!m_splitter.CreateView(0, 1, new CzefoView3, DcSize{200, 200}, context)) {
        // Takes down the splitter, so a failed creation does not leave it half filled.
        m_splitter.DestroyWindow();
        return false;
    }
    if (!m_splitter.CreateView(0, 0, new zefoView2, DcSize{75, 200}, context)) {
        m_splitter.DestroyWindow();
        return false;
    }
    DragAcceptFiles(true);
    return true;
}

void CChildFrame::OnDropFiles(const std::vector<std::string>& paths)
{
    if (!m_pDoc)
        return;
    // Without a stack there is nothing to read a project into.
    if (m_pDoc->m_nCurrentFrame < 0 || !m_pDoc->GetImage()) {
        MsgBox::Show("Open a stack before dropping a project file on its window.", MB_OK | MB_ICONINFORMATION);
        return;
    }
    std::string path = paths.empty() ? std::string() : paths.front();
    // One byte is kept for the terminating zero that the memset below leaves after the path.
    if (path.size() > sizeof(m_pDoc->m_szDroppedPath) - 1) {
        MsgBox::Show("The dropped file's path is too long:\n" + path, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The flag and the path must be in place before RenderFrame and UpdateAllViews run, and the
    // flag is cleared afterwards so that later redraws do not count as a drop.
    m_pDoc->m_bDropped = 1;
    std::memset(m_pDoc->m_szDroppedPath, 0, sizeof(m_pDoc->m_szDroppedPath));
    std::memcpy(m_pDoc->m_szDroppedPath, path.data(), path.size());
    m_pDoc->RenderFrame();
    m_pDoc->UpdateAllViews(nullptr);
    m_pDoc->m_bDropped = 0;
}
