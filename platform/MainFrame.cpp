/*
 * Keeps one menu bar, toolbar and status bar in step with the active document window. Menu items
 * and buttons carry a command id; triggering one sends the id along a chain rebuilt at that
 * moment, from the active view outward to the application, and enabled and checked states come
 * from asking the same chain. When the active window changes, the title is refreshed, the menu bar
 * is swapped if the document's template names another menu, and then the states are polled. A
 * timer repeats the poll once LoadFrame has succeeded.
 */
#include "platform/Frames.h"

#include "platform/App.h"
#include "platform/DocView.h"
#include "platform/Services.h"
#include "platform/ToolbarIcons.h"
#include "platform/CommandIds.h"
#include "platform/ResourceProvider.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

// ---- MainFrame ---------------------------------------------------------------------------

namespace {

// "prompt\ntip": the status-bar prompt and the tooltip of a command.
void SplitPrompt(int id, QString& prompt, QString& tip)
{
    // A string without a line break is all prompt and leaves the tip empty. In "Open a file\nOpen"
    // the break is at index 11, so the prompt is the first 11 characters and the tip starts at 12.
    QString s = QString::fromStdString(pl::Resources().LoadResString(id));
    int nl = s.indexOf('\n');
    prompt = nl < 0 ? s : s.left(nl);
    tip = nl < 0 ? QString() : s.mid(nl + 1);
}

} // namespace

MainFrame::MainFrame()
{
    resize(1000, 720);
    m_mdi = new QMdiArea(this);
    setCentralWidget(m_mdi);
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) { OnActiveFrameChanged(); });
    OnCommand(CMD_VIEW_TOOLBAR, [this] {
        if (m_toolBar)
            m_toolBar->setVisible(!m_toolBar->isVisible());
    });
    // Once shown, a bar counts as hidden only after an explicit hide, so the check mark holds even
    // while the frame itself is off screen.
    OnUpdate(CMD_VIEW_TOOLBAR, [this](CmdUI& ui) { ui.SetCheck(m_toolBar && !m_toolBar->isHidden()); });
    OnCommand(CMD_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(statusBar()->isHidden()); });
    OnUpdate(CMD_VIEW_STATUS_BAR, [this](CmdUI& ui) { ui.SetCheck(!statusBar()->isHidden()); });
    // Menu items and buttons follow their handlers' state while the program waits.
    m_idleTimer = new QTimer(this);
    m_idleTimer->setInterval(250);
    connect(m_idleTimer, &QTimer::timeout, this, [this] { UpdateCommandUI(); });
}

MainFrame::~MainFrame()
{
    // Taking the windows down hides and removes the MDI area's windows, which signals this
    // frame (the active window changes): none of it may reach a frame being destroyed.
    m_idleTimer->stop();
    m_mdi->disconnect(this);
    for (QMdiSubWindow* sub : m_mdi->findChildren<QMdiSubWindow*>())
        sub->disconnect(this);
    // The application must not keep a pointer to a frame that is going away; RouteCommand also
    // relies on this to notice that a command destroyed the frame.
    if (App::Get() && App::Get()->GetMainWnd() == this)
        App::Get()->SetMainWnd(nullptr);
}

bool MainFrame::LoadFrame(int resourceId)
{
    if (!pl::Resources().FindMenuTemplate(resourceId))
        return false;
    setWindowTitle(QString::fromStdString(pl::Resources().LoadResString(resourceId)));
    m_frameMenu = resourceId;
    BuildMenuBar(resourceId);
    if (const std::vector<Accelerator>* table = pl::Resources().FindAcceleratorTable(resourceId)) {
        for (const Accelerator& a : *table) {
            auto* sc = new QShortcut(QKeySequence(QString::fromStdString(a.key)), this);
            int id = a.id;
            // The shortcut is separate from the menu item with the same command, so a greyed item
            // would not block the key: the state is asked afresh at each press.
            connect(sc, &QShortcut::activated, this, [this, id] {
                if (QueryCommand(id).enabled)
                    RouteCommand(id);
            });
        }
    }
    // Menus and shortcuts exist by now, so an OnCreate override may use them; a non-zero result
    // fails the load before polling begins.
    if (OnCreate() != 0)
        return false;
    m_idleTimer->start();
    return true;
}

bool MainFrame::CreateToolBar(int controlId, int resourceId)
{
    const ToolbarTemplate* t = pl::Resources().FindToolbarTemplate(resourceId);
    if (!t)
        return false;
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QString("toolbar%1").arg(controlId));
    m_toolBar->setIconSize(QSize(t->buttonWidth, t->buttonHeight));
    m_toolBar->setMovable(true);
    m_toolBar->setFloatable(true);
    m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (int id : t->buttons) {
        if (id == 0) {
            m_toolBar->addSeparator();
            continue;
        }
        QString prompt, tip;
        SplitPrompt(id, prompt, tip);
        auto* a = new QAction(ToolbarIcon(pl::Resources().FindToolbarIcon(id)), QString(), m_toolBar);
        a->setData(id);
        a->setToolTip(tip);        // empty: no tooltip
        a->setStatusTip(prompt);
        connect(a, &QAction::triggered, this, [this, id] { RouteCommand(id); });
        m_toolBar->addAction(a);
        m_toolActions[id] = a;
    }
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    m_toolBar->show();
    return true;
}

QAction* MainFrame::ToolbarAction(int id) const
{
    auto it = m_toolActions.find(id);
    return it == m_toolActions.end() ? nullptr : it->second;
}

std::vector<int> MainFrame::ToolbarIds() const
{
    std::vector<int> ids;
    if (m_toolBar)
        for (QAction* a : m_toolBar->actions())
            if (!a->isSeparator())
                ids.push_back(a->data().toInt());
    return ids;
}

bool MainFrame::CreateStatusBar(const int* indicators, int count)
{
    QStatusBar* bar = statusBar();
    for (int i = 0; i < count; ++i) {
        std::string text = pl::Resources().LoadResString(indicators[i]);
        auto* label = new QLabel(QString::fromStdString(text), bar);
        // The first indicator becomes the message pane, which takes the spare width and receives
        // SetMessageText. The others sit at the right, at least as wide as their text plus 10
        // pixels.
        if (i == 0) {
            bar->addWidget(label, 1);
        } else {
            label->setAlignment(Qt::AlignCenter);
            label->setFrameShape(QFrame::Panel);
            label->setFrameShadow(QFrame::Sunken);
            label->setMinimumWidth(label->fontMetrics().horizontalAdvance(label->text()) + 10);
            // The lock-key states are not readable here: the indicators show greyed.
            label->setEnabled(false);
            bar->addPermanentWidget(label);
        }
        m_panes.push_back(label);
    }
    bar->show();
    return true;
}

void MainFrame::SetMessageText(const std::string& text)
{
    // Labels belong to the user-interface thread, so a call from another thread posts itself there
    // with its own copy of the text and returns before the label changes. The frame may be gone
    // when the posted call runs, hence the guarded pointer.
    if (!IsGuiThread()) {
        QPointer<MainFrame> self(this);
        PostToGuiThread([self, text] {
            if (self)
                self->SetMessageText(text);
        });
        return;
    }
    if (!m_panes.empty())
        m_panes[0]->setText(QString::fromStdString(text));
}

std::string MainFrame::GetMessageText() const
{
    return m_panes.empty() ? std::string() : m_panes[0]->text().toStdString();
}

QLabel* MainFrame::StatusPane(int index) const
{
    return index >= 0 && size_t(index) < m_panes.size() ? m_panes[size_t(index)] : nullptr;
}

ChildFrame* MainFrame::MDIGetActive() const
{
    QMdiSubWindow* s = m_mdi->currentSubWindow();
    if (!s) {
        // Without window activation (hidden or off-screen) the latest frame counts.
        QList<QMdiSubWindow*> all = m_mdi->subWindowList(QMdiArea::ActivationHistoryOrder);
        // The history lists the most recently active window last, so the search runs from the end.
        // Inside a hidden frame no window counts as visible, so there the visibility test is
        // waived and the latest one is taken.
        for (int i = all.size() - 1; i >= 0 && !s; --i)
            if (all[i]->isVisible() || !isVisible())
                s = all[i];
    }
    return s ? dynamic_cast<ChildFrame*>(s->widget()) : nullptr;
}

void MainFrame::AddChildFrame(ChildFrame* frame, int width, int height)
{
    QMdiSubWindow* sub = m_mdi->addSubWindow(frame);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // The signal comes while the window is still being torn down; the zero timer puts the refresh
    // off until the event loop runs again, when the MDI area no longer lists it.
    connect(sub, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, [this] { OnActiveFrameChanged(); }); });
    if (width > 0 && height > 0)
        sub->resize(width, height);
    frame->show();
    sub->show();
    m_mdi->setActiveSubWindow(sub);
    OnActiveFrameChanged();
}

// Items that open a submenu are not in this list and are not found. While the recent list is
// empty, CMD_FILE_MRU_FIRST finds the greyed placeholder, if the menu has one.
QAction* MainFrame::MenuAction(int id) const
{
    for (QAction* a : m_menuActions)
        if (a->data().toInt() == id)
            return a;
    return nullptr;
}

std::vector<std::string> MainFrame::MenuTitles() const
{
    std::vector<std::string> t;
    for (QAction* a : menuBar()->actions())
        t.push_back(a->text().toStdString());
    return t;
}

void MainFrame::BuildMenuBar(int menuId)
{
    const MenuTemplate* m = pl::Resources().FindMenuTemplate(menuId);
    if (!m)
        return;
    // The old menus go once the event that asked for the change is over (the rebuild may
    // come from one of their own items).
    for (QMenu* old : menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    menuBar()->clear();
    // These pointers refer to items of the menus being discarded, so the list must be emptied
    // before FillMenu adds the new ones.
    m_menuActions.clear();
    for (const MenuItem& popup : m->popups) {
        QMenu* menu = menuBar()->addMenu(QString::fromStdString(popup.text));
        FillMenu(menu, popup.items);
    }
    m_currentMenu = menuId;
}

void MainFrame::FillMenu(QMenu* menu, const std::vector<MenuItem>& items)
{
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateMenu(menu); });
    for (const MenuItem& item : items) {
        if (item.IsSeparator()) {
            menu->addSeparator();
        } else if (item.IsPopup()) {
            FillMenu(menu->addMenu(QString::fromStdString(item.text)), item.items);
        } else if (item.id == CMD_FILE_MRU_FIRST) {
            // The recent files take the place of this item; the item shows while the list
            // is empty.
            const std::vector<std::string>* recent = App::Get() ? &App::Get()->RecentFiles() : nullptr;
            if (!recent || recent->empty()) {
                QAction* a = menu->addAction(QString::fromStdString(item.text));
                a->setData(item.id);
                a->setEnabled(false);
                // ApplyUI skips items with this mark; otherwise a poll could enable the
                // placeholder.
                a->setProperty("recentPlaceholder", true);
                m_menuActions.push_back(a);
                continue;
            }
            for (size_t i = 0; i < recent->size(); ++i) {
                // Ids count up in list order: the third file has i = 2, shows as "&3" with its
                // path and sends CMD_FILE_MRU_FIRST + 2. The number is filled in before the path,
                // so a percent sign in a path is not taken for a place marker.
                int id = CMD_FILE_MRU_FIRST + int(i);
                QAction* a = menu->addAction(QString("&%1 %2").arg(i + 1).arg(QString::fromStdString((*recent)[i])));
                a->setData(id);
                connect(a, &QAction::triggered, this, [this, id] { RouteCommand(id); });
                m_menuActions.push_back(a);
            }
        } else {
            QAction* a = menu->addAction(QString::fromStdString(item.text));
            int id = item.id;
            a->setData(id);
            QString prompt, tip;
            SplitPrompt(id, prompt, tip);
            a->setStatusTip(prompt);
            connect(a, &QAction::triggered, this, [this, id] { RouteCommand(id); });
            m_menuActions.push_back(a);
        }
    }
}

// The recent files are read only while the menus are being filled, so a changed list needs the
// whole bar rebuilt.
void MainFrame::RebuildRecentFileMenu() { BuildMenuBar(m_currentMenu); }

void MainFrame::OnActiveFrameChanged()
{
    ChildFrame* child = MDIGetActive();
    int menu = m_frameMenu;
    QString title = QString::fromStdString(pl::Resources().LoadResString(m_frameMenu));
    if (child && child->GetActiveDocument()) {
        Document* doc = child->GetActiveDocument();
        if (doc->GetDocTemplate())
            menu = doc->GetDocTemplate()->ResourceId();
        title += " - " + QString::fromStdString(doc->GetTitle());
    }
    setWindowTitle(title);
    if (menu != m_currentMenu)
        BuildMenuBar(menu);
    // Runs last because newly built items do not yet show their handlers' state.
    UpdateCommandUI();
}

// Fills chain from the most specific target to the most general and returns its length: 5 with an
// active child frame, 2 without, so the caller's array must hold five. The view and document
// entries may be null; the document comes from the view if there is one, otherwise from the child
// frame.
int MainFrame::RouteChain(CmdTarget** chain)
{
    int n = 0;
    ChildFrame* child = MDIGetActive();
    if (child) {
        View* view = child->GetActiveView();
        Document* doc = view ? view->GetDocument() : child->GetActiveDocument();
        chain[n++] = view;
        chain[n++] = doc;
        chain[n++] = child;
    }
    chain[n++] = this;
    chain[n++] = App::Get();
    return n;
}

bool MainFrame::RouteCommand(int id)
{
    CmdTarget* chain[5];
    int n = RouteChain(chain);
    bool done = CmdTarget::Route(chain, n, id);
    // The command may have destroyed this frame. The test only compares the pointer, which the
    // destructor clears, before any member is touched.
    if (App::Get() && App::Get()->GetMainWnd() == this)
        UpdateCommandUI();
    return done;
}

CmdUI MainFrame::QueryCommand(int id)
{
    CmdTarget* chain[5];
    int n = RouteChain(chain);
    return CmdTarget::RouteUpdate(chain, n, id);
}

void MainFrame::ApplyUI(QAction* a)
{
    if (a->property("recentPlaceholder").toBool())
        return;
    CmdUI ui = QueryCommand(a->data().toInt());
    a->setEnabled(ui.enabled);
    // An item becomes checkable the first time its handler reports a check, and stays so. A click
    // then flips its mark at once, and this comparison puts back what the handler reports.
    if (ui.checked != a->isChecked()) {
        a->setCheckable(ui.checked || a->isCheckable());
        a->setChecked(ui.checked);
    }
}

void MainFrame::UpdateMenu(QMenu* menu)
{
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && !a->menu())
            ApplyUI(a);
}

// Update handlers run inside these loops, four times a second while the program waits, so they
// must be quick and must not rebuild the menu bar, which would empty the list being walked.
void MainFrame::UpdateCommandUI()
{
    for (auto& kv : m_toolActions)
        ApplyUI(kv.second);
    for (QAction* a : m_menuActions)
        ApplyUI(a);
}

void MainFrame::closeEvent(QCloseEvent* event)
{
    // Two passes: all templates are asked before any document is closed, so a Cancel at the last
    // one still leaves every document open.
    if (App::Get()) {
        // Every document may keep the program open (unsaved changes, Cancel).
        for (DocTemplate* t : App::Get()->DocTemplates())
            if (!t->SaveAllModified()) {
                event->ignore();
                return;
            }
        for (DocTemplate* t : App::Get()->DocTemplates())
            t->CloseAllDocuments();
    }
    event->accept();
    // Closing the main window ends the program, whatever tool windows are still open.
    if (App::Get() && App::Get()->GetMainWnd() == this)
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
}
