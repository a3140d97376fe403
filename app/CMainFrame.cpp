/*
 * Creates the toolbar and then the status bar, giving up with -1 at the first failure; docking is
 * allowed on all sides only once both exist.
 */
#include "app/CMainFrame.h"

#include "platform/Services.h"
#include "res/ResourceIds.h"

#include <QStatusBar>
#include <QToolBar>

namespace {
const int kIndicators[] = {IDS_IDLE_MESSAGE, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};
}

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() = default;

int CMainFrame::OnCreate()
{
    if (!CreateToolBar(CMD_VIEW_TOOLBAR, IDR_MAINFRAME)) {
        Trace("Impossible de créer toolbar\n");
        return -1;
    }
    // The count must match the length of kIndicators.
    if (!CreateStatusBar(kIndicators, 4)) {
        Trace("Impossible de créer la barre d'état\n");
        return -1;
    }
    ToolBar()->setAllowedAreas(Qt::AllToolBarAreas);
    return 0;
}
