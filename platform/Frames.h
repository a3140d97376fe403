// Frame windows: the multiple-document main frame with its menus, toolbar and status bar;
// the child frame of one document; the static splitter that lays out a child frame's panes.
#pragma once

#include "platform/CmdTarget.h"
#include "platform/DeviceContext.h"

#include <QMainWindow>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

class Document;
class DocTemplate;
class View;
class MainFrame;
class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSplitter;
class QToolBar;

struct CreateContext
{
    Document* document = nullptr;
    DocTemplate* docTemplate = nullptr;
};

// The child frame of one document inside the main frame's MDI area.
class ChildFrame : public QWidget, public CmdTarget
{
    Q_OBJECT
public:
    ChildFrame();
    ~ChildFrame() override;

    // Creates the panes; the default makes one view of the template. False abandons the frame.
    virtual bool OnCreateClient(CreateContext& context);
    // The pane that is active when the frame first shows; default: the first view made.
    virtual View* GetFirstPane() const { return nullptr; }
    // Files dropped on the frame (only while DragAcceptFiles is on).
    virtual void OnDropFiles(const std::vector<std::string>& paths) {}

    View* GetActiveView() const { return m_activeView; }
    void SetActiveView(View* view);
    Document* GetActiveDocument() const { return m_document; }
    void SetDocument(Document* doc) { m_document = doc; }
    QMdiSubWindow* SubWindow() const;
    MainFrame* GetMainFrame() const;
    void DragAcceptFiles(bool accept = true);
    void UpdateTitle();
    // Closes the window now (without asking the document).
    void DestroyFrame();
    void ViewDestroyed(View* view);
    // Makes the next (step 1) or previous (step -1) pane the active view.
    void ActivateNextPane(int step);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    Document* m_document = nullptr;
    View* m_activeView = nullptr;
    bool m_destroying = false;
};

// A splitter with a fixed grid of panes (one row here) whose panes are views.
class StaticSplitter
{
public:
    StaticSplitter() = default;
    bool CreateStatic(QWidget* parent, int rows, int cols, int id = 0);
    // Puts view in pane (row, col) with an initial size; the view joins the document.
    bool CreateView(int row, int col, View* view, DcSize size, CreateContext& context);
    View* GetPane(int row, int col) const;
    int ColumnCount() const { return m_cols; }
    QSplitter* Widget() const { return m_splitter; }
    int Id() const { return m_id; }
    void DestroyWindow();

private:
    QSplitter* m_splitter = nullptr;
    int m_rows = 0, m_cols = 0, m_id = 0;
    std::vector<View*> m_panes;
    std::vector<int> m_widths;
};

// The main frame: MDI area, menus built from the menu resources (switched by whether a
// document window is active), toolbar, status bar, accelerators, and command routing.
class MainFrame : public QMainWindow, public CmdTarget
{
    Q_OBJECT
public:
    MainFrame();
    ~MainFrame() override;

    // Title from the string table, menu and accelerators of the resource, then OnCreate.
    virtual bool LoadFrame(int resourceId);
    virtual int OnCreate() { return 0; }

    bool CreateToolBar(int controlId, int resourceId);
    bool CreateStatusBar(const int* indicators, int count);
    QToolBar* ToolBar() const { return m_toolBar; }
    QAction* ToolbarAction(int id) const;
    std::vector<int> ToolbarIds() const;

    // Status bar message pane.
    void SetMessageText(const std::string& text);
    std::string GetMessageText() const;
    QLabel* StatusPane(int index) const;

    QMdiArea* MdiArea() const { return m_mdi; }
    ChildFrame* MDIGetActive() const;
    void AddChildFrame(ChildFrame* frame, int width = 0, int height = 0);

    // The menu shown: the frame's own, or the active document template's.
    int CurrentMenuId() const { return m_currentMenu; }
    QAction* MenuAction(int id) const;          // in the current menu bar
    std::vector<std::string> MenuTitles() const;

    // Routing: active view, its document, the child frame, this frame, the application.
    bool RouteCommand(int id);
    CmdUI QueryCommand(int id);
    // Polls every menu item of the current menu bar and every toolbar button.
    void UpdateCommandUI();

    void RebuildRecentFileMenu();
    // The active child frame or its document changed: title, menu and command states follow.
    void OnActiveFrameChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenuBar(int menuId);
    void FillMenu(QMenu* menu, const std::vector<struct MenuItem>& items);
    void UpdateMenu(QMenu* menu);
    void ApplyUI(QAction* action);
    int RouteChain(CmdTarget** chain);

    QMdiArea* m_mdi = nullptr;
    QToolBar* m_toolBar = nullptr;
    std::vector<QLabel*> m_panes;
    std::map<int, QAction*> m_toolActions;
    std::vector<QAction*> m_menuActions;
    int m_frameMenu = 0;
    int m_currentMenu = 0;
    QTimer* m_idleTimer = nullptr;
};
