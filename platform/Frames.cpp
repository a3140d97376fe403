/*
 * Builds the main window with its menus, tool bar and status bar around an MDI area, and the child
 * frames that hold the views. A command from a menu, button or shortcut goes along a chain that
 * starts at the active view and ends at the application; the same chain is asked whether a command
 * is enabled or checked. That state is refreshed by a timer, after a command, when a menu opens
 * and when the active frame changes. LoadFrame must succeed before the timer runs. A child frame
 * remembers its active view, shows one view or a row of panes in a splitter, and closes the
 * document when its last frame closes.
 */
#include "platform/Frames.h"

#include "platform/App.h"
#include "platform/DocView.h"
#include "platform/Services.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

// ---- ChildFrame --------------------------------------------------------------------------

ChildFrame::ChildFrame()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    OnCommand(CMD_NEXT_PANE, [this] { ActivateNextPane(1); });
    OnCommand(CMD_PREV_PANE, [this] { ActivateNextPane(-1); });
}

// Moves the focus by step panes and wraps at both ends. With three panes and the first active,
// step -1 gives ((0 - 1) % 3 + 3) % 3 = 2, the last; the added n is needed because % keeps the
// sign in C++. With no active view the leftmost pane is taken.
void ChildFrame::ActivateNextPane(int step)
{
    // The frame's views in their left-to-right order.
    QList<View*> views = findChildren<View*>();
    std::sort(views.begin(), views.end(), [this](View* a, View* b) {
        return a->mapTo(this, QPoint()).x() < b->mapTo(this, QPoint()).x();
    });
    if (views.isEmpty())
        return;
    int i = int(views.indexOf(m_activeView));
    int n = int(views.size());
    View* next = views[((i < 0 ? 0 : i + step) % n + n) % n];
    next->setFocus(Qt::OtherFocusReason);
    // Focus events may not arrive while the window is inactive, so the pane is also set directly.
    // If focusInEvent has done it already, this call returns at once.
    SetActiveView(next);
}

ChildFrame::~ChildFrame() = default;

bool ChildFrame::OnCreateClient(CreateContext& context)
{
    if (!context.docTemplate)
        return false;
    View* view = context.docTemplate->CreateView();
    if (!view)
        return false;
    // The layout makes the frame the view's parent, so GetParentFrame finds it by the time the
    // view joins the document's list.
    layout()->addWidget(view);
    view->SetDocument(context.document);
    return true;
}

void ChildFrame::SetActiveView(View* view)
{
    if (view == m_activeView)
        return;
    View* old = m_activeView;
    // Stored before the callbacks, so that a view asking for the active pane from OnActivateView
    // gets the new one. The old view hears first; a null view only deactivates.
    m_activeView = view;
    if (old)
        old->OnActivateView(false);
    if (view)
        view->OnActivateView(true);
}

// Null until AddChildFrame has put the frame in the MDI area, which wraps it in a QMdiSubWindow.
QMdiSubWindow* ChildFrame::SubWindow() const
{
    return qobject_cast<QMdiSubWindow*>(parentWidget());
}

MainFrame* ChildFrame::GetMainFrame() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* f = dynamic_cast<MainFrame*>(w))
            return f;
    return nullptr;
}

void ChildFrame::DragAcceptFiles(bool accept) { setAcceptDrops(accept); }

void ChildFrame::UpdateTitle()
{
    QString t = m_document ? QString::fromStdString(m_document->GetTitle()) : QString();
    setWindowTitle(t);
    if (QMdiSubWindow* s = SubWindow())
        s->setWindowTitle(t);
    // The main window's title carries the active document's title, so it has to follow a rename as
    // well.
    if (MainFrame* f = GetMainFrame())
        f->OnActiveFrameChanged();
}

void ChildFrame::DestroyFrame()
{
    if (m_destroying)
        return;
    // Set before closing: the close reaches closeEvent, which then leaves the document alone. This
    // is the path OnCloseDocument takes, and it also stops a second call.
    m_destroying = true;
    if (QMdiSubWindow* s = SubWindow())
        s->close();
    else
        close();
}

// Called from the view's destructor, so that no later command or pane change uses the dead
// pointer.
void ChildFrame::ViewDestroyed(View* view)
{
    if (m_activeView == view)
        m_activeView = nullptr;
}

void ChildFrame::closeEvent(QCloseEvent* event)
{
    if (!m_destroying) {
        m_destroying = true;
        // Closing a document's last frame closes the document.
        if (Document* doc = m_document) {
            // With frames A and B on one document, closing A finds a view whose parent frame is B,
            // and the document stays. Closing B then finds none and closes the document.
            bool other = false;
            for (View* v : doc->GetViews())
                if (v->GetParentFrame() != this)
                    other = true;
            if (!other)
                doc->OnCloseDocument();
        }
    }
    if (QMdiSubWindow* s = SubWindow())
        s->setAttribute(Qt::WA_DeleteOnClose);
    event->accept();
}

void ChildFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void ChildFrame::dropEvent(QDropEvent* event)
{
    // URLs that are not local files are left out, so OnDropFiles can get an empty list.
    std::vector<std::string> paths;
    for (const QUrl& u : event->mimeData()->urls())
        if (u.isLocalFile())
            paths.push_back(u.toLocalFile().toStdString());
    event->acceptProposedAction();
    OnDropFiles(paths);
}

// ---- StaticSplitter ----------------------------------------------------------------------

bool StaticSplitter::CreateStatic(QWidget* parent, int rows, int cols, int id)
{
    // Only a single row is supported, and a splitter in place must be removed with DestroyWindow
    // before another can be made.
    if (m_splitter || rows != 1 || cols < 1)
        return false;
    m_splitter = new QSplitter(Qt::Horizontal, parent);
    // Keeps the user from dragging a pane down to nothing.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(4);
    m_rows = rows;
    m_cols = cols;
    m_id = id;
    m_panes.assign(size_t(cols), nullptr);
    m_widths.assign(size_t(cols), 0);
    if (parent && parent->layout())
        parent->layout()->addWidget(m_splitter);
    return true;
}

bool StaticSplitter::CreateView(int row, int col, View* view, DcSize size, CreateContext& context)
{
    // Each column takes one view, and a filled one is refused. The caller keeps ownership of a
    // refused view.
    if (!m_splitter || !view || row != 0 || col < 0 || col >= m_cols || m_panes[size_t(col)])
        return false;
    // Columns may be filled in any order, so the splitter position is the number of filled columns
    // to the left: with only column 0 filled, column 2 goes in at position 1.
    int index = 0;
    for (int c = 0; c < col; ++c)
        if (m_panes[size_t(c)])
            ++index;
    m_splitter->insertWidget(index, view);
    m_panes[size_t(col)] = view;
    m_widths[size_t(col)] = size.cx;
    view->SetDocument(context.document);
    // The last column takes what the frame gains; the others keep their width.
    QList<int> sizes;
    // i counts splitter positions while c counts columns; the two differ as long as a column is
    // empty.
    int i = 0;
    for (int c = 0; c < m_cols; ++c) {
        if (!m_panes[size_t(c)])
            continue;
        m_splitter->setStretchFactor(i++, c == m_cols - 1 ? 1 : 0);
        sizes << m_widths[size_t(c)];
    }
    // Sizes are given again for all panes because inserting one shifts the room of the others.
    m_splitter->setSizes(sizes);
    return true;
}

View* StaticSplitter::GetPane(int row, int col) const
{
    if (row != 0 || col < 0 || col >= m_cols)
        return nullptr;
    return m_panes[size_t(col)];
}

void StaticSplitter::DestroyWindow()
{
    // The views are children of the splitter and die with it, each leaving its document's list in
    // its destructor. The pointers in m_panes must then be cleared; the column count stays.
    delete m_splitter;
    m_splitter = nullptr;
    m_panes.assign(m_panes.size(), nullptr);
}

// ---- MainFrame ---------------------------------------------------------------------------

namespace {

// Button faces: a short glyph per command on a 20 x 20 square.
QIcon ButtonFace(int id)
{
    static const std::map<int, const char*> glyphs{
        {CMD_FILE_OPEN, "O"},         {CMD_TOOL_3293, "\u00b7"},    {CMD_ZOOM_OUT, "\u2212"},
        {CMD_ZOOM_ONE, "1"},          {CMD_ZOOM_TWO, "2"},          {CMD_ZOOM_IN, "+"},
        {CMD_ZOOM_SELECTION, "Z"},    {CMD_SELECT_RECT_MODE, "\u25ad"},
        {CMD_MEASURE_LINE_MODE, "/"}, {CMD_TOOL_3280, "\u00b7"},    {CMD_TOOL_3295, "\u00b7"},
        {CMD_COLOR_MAP_0, "G"},       {CMD_COLOR_MAP_3, "C"},       {CMD_COLOR_MAP_2, "H"},
        {CMD_TOOL_3297, "\u00b7"},    {CMD_PLAYBACK_DIALOG, "\u25b6"}, {CMD_DETECT_DIALOG, "D"},
        {CMD_PSF_SURFACE, "P"},       {CMD_PSF_TRACK_POINTS, "3"},  {CMD_CURVE_DIALOG, "~"},
        {CMD_SQUARED_DISP_DIALOG, "R"}, {CMD_TWO_COMPONENT_DIALOG, "T"},
        {CMD_ALIGNMENT_DIALOG, "A"},  {CMD_DRIFT_DIALOG, "d"},      {CMD_HELP_MANUAL, "?"}};
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(40, 40, 90));
    QFont f = p.font();
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    auto it = glyphs.find(id);
    // An id without an entry shows "?".
    p.drawText(QRect(0, 0, 20, 20), Qt::AlignCenter, QString::fromUtf8(it != glyphs.end() ? it->second : "?"));
    // The painter must let go of the pixmap before the icon takes it.
    p.end();
    return QIcon(pm);
}

// "prompt\ntip": the status-bar prompt and the tooltip of a command.
void SplitPrompt(int id, QString& prompt, QString& tip)
{
    QString s = QString::fromStdString(LoadResString(id));
    // "Opens a file\nOpen" gives the prompt "Opens a file" and the tip "Open". Without a line
    // break the whole string is the prompt and the tip is empty.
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
    OnUpdate(CMD_VIEW_TOOLBAR, [this](CmdUI& ui) { ui.SetCheck(m_toolBar && !m_toolBar->isHidden()); });
    // isHidden looks at the bar's own flag, whereas isVisible would also be false whenever the
    // main window is not shown.
    OnCommand(CMD_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(statusBar()->isHidden()); });
    OnUpdate(CMD_VIEW_STATUS_BAR, [this](CmdUI& ui) { ui.SetCheck(!statusBar()->isHidden()); });
    // Menu items and buttons follow their handlers' state while the program waits.
    m_idleTimer = new QTimer(this);
    m_idleTimer->setInterval(250);
    connect(m_idleTimer, &QTimer::timeout, this, [this] { UpdateCommandUI(); });
}

MainFrame::~MainFrame()
{
    // Other code compares GetMainWnd() with its own frame before acting, so the application must
    // not keep a pointer to a dead window.
    if (App::Get() && App::Get()->GetMainWnd() == this)
        App::Get()->SetMainWnd(nullptr);
}

// One resource id names the title, the menu and the shortcut table. A missing menu or a nonzero
// OnCreate makes it return false, and the state timer then stays off; a missing shortcut table is
// accepted.
bool MainFrame::LoadFrame(int resourceId)
{
    if (!FindMenuTemplate(resourceId))
        return false;
    setWindowTitle(QString::fromStdString(LoadResString(resourceId)));
    m_frameMenu = resourceId;
    BuildMenuBar(resourceId);
    if (const std::vector<Accelerator>* table = FindAcceleratorTable(resourceId)) {
        for (const Accelerator& a : *table) {
            auto* sc = new QShortcut(QKeySequence(QString::fromStdString(a.key)), this);
            int id = a.id;
            connect(sc, &QShortcut::activated, this, [this, id] {
                // A shortcut has no greyed item to block it, so the state is asked first. Menu and
                // tool bar actions need no such test, since Qt does not trigger a disabled action.
                if (QueryCommand(id).enabled)
                    RouteCommand(id);
            });
        }
    }
    if (OnCreate() != 0)
        return false;
    m_idleTimer->start();
    return true;
}

bool MainFrame::CreateToolBar(int controlId, int resourceId)
{
    const ToolbarTemplate* t = FindToolbarTemplate(resourceId);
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
        // Id 0 in the template stands for a separator.
        if (id == 0) {
            m_toolBar->addSeparator();
            continue;
        }
        QString prompt, tip;
        SplitPrompt(id, prompt, tip);
        auto* a = new QAction(ButtonFace(id), QString(), m_toolBar);
        // The id kept as the action's data is what ApplyUI and ToolbarIds read back.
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
        std::string text = LoadResString(indicators[i]);
        auto* label = new QLabel(QString::fromStdString(text), bar);
        // The first string makes the message pane, which takes the spare width and is the one
        // SetMessageText writes to. The rest become fixed indicators at the right.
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
    if (!IsGuiThread()) {
        // The text is copied and the frame held weakly, since the posted call may run after the
        // window is gone. The call then enters this method again on the user-interface thread.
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
        // The history order puts the latest activated window last, hence the backward walk. A
        // hidden child counts only while the main window itself is hidden.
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
    // destroyed is emitted while the sub-window is still being torn down, so the update waits for
    // the next turn of the event loop. Giving this as the timer's context drops the call if the
    // main window dies first.
    connect(sub, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, [this] { OnActiveFrameChanged(); }); });
    // A width or height of zero or less leaves the size to the MDI area.
    if (width > 0 && height > 0)
        sub->resize(width, height);
    frame->show();
    sub->show();
    m_mdi->setActiveSubWindow(sub);
    // Called directly as well, because the area may not signal an activation while the window is
    // hidden.
    OnActiveFrameChanged();
}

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
    const MenuTemplate* m = FindMenuTemplate(menuId);
    if (!m)
        return;
    // The listed actions belong to the old menus, so the list is emptied along with the bar;
    // otherwise UpdateCommandUI would go on updating them. An unknown menu id returns earlier and
    // leaves the present bar in place.
    menuBar()->clear();
    m_menuActions.clear();
    for (const MenuItem& popup : m->popups) {
        QMenu* menu = menuBar()->addMenu(QString::fromStdString(popup.text));
        FillMenu(menu, popup.items);
    }
    m_currentMenu = menuId;
}

void MainFrame::FillMenu(QMenu* menu, const std::vector<MenuItem>& items)
{
    // Submenus come through here too by recursion, so each one refreshes its own items just before
    // it opens.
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
                // Marks the item for ApplyUI, which skips it so that a state query can't enable
                // it.
                a->setProperty("recentPlaceholder", true);
                m_menuActions.push_back(a);
                continue;
            }
            for (size_t i = 0; i < recent->size(); ++i) {
                // The ids run on from CMD_FILE_MRU_FIRST: the third file has i = 2, the id
                // CMD_FILE_MRU_FIRST + 2 and a text starting with "&3", which makes 3 its access
                // key.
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

// The recent files are expanded while the menus are filled, so a changed list needs the whole bar
// built again.
void MainFrame::RebuildRecentFileMenu() { BuildMenuBar(m_currentMenu); }

void MainFrame::OnActiveFrameChanged()
{
    ChildFrame* child = MDIGetActive();
    // Without a child frame, or with a document that has no template, the main window's own menu
    // is used.
    int menu = m_frameMenu;
    QString title = QString::fromStdString(LoadResString(m_frameMenu));
    if (child && child->GetActiveDocument()) {
        Document* doc = child->GetActiveDocument();
        if (doc->GetDocTemplate())
            menu = doc->GetDocTemplate()->ResourceId();
        title += " - " + QString::fromStdString(doc->GetTitle());
    }
    setWindowTitle(title);
    // Switching between documents of the same kind keeps the bar; it is rebuilt only when the menu
    // id differs.
    if (menu != m_currentMenu)
        BuildMenuBar(menu);
    UpdateCommandUI();
}

// Fills chain, nearest target first, and returns the count. The caller must give room for five:
// view, document, child frame, main window and application. Without a child frame there are two.
// The view, document and application entries can be null.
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
    // The command may have closed the document or this window, so the chain is not used again. The
    // destructor clears the application's main window pointer, so the comparison fails for a frame
    // already destroyed.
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
    if (ui.checked != a->isChecked()) {
        // An action becomes checkable the first time its state is checked and stays so; plain
        // commands never turn into check items. Qt flips a checkable action by itself when
        // clicked, and this sets it back to what the handler reports.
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

// Runs four times a second from the timer and builds the chain anew for each action, so OnUpdate
// handlers should be quick and without side effects.
void MainFrame::UpdateCommandUI()
{
    for (auto& kv : m_toolActions)
        ApplyUI(kv.second);
    for (QAction* a : m_menuActions)
        ApplyUI(a);
}

void MainFrame::closeEvent(QCloseEvent* event)
{
    if (App::Get())
        for (DocTemplate* t : App::Get()->DocTemplates())
            t->CloseAllDocuments();
    event->accept();
    // Closing the main window ends the program, whatever tool windows are still open.
    if (App::Get() && App::Get()->GetMainWnd() == this)
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
}
