// Popup menus built from the menu resources, with their scripted mode.
#include "platform/Services.h"

#include "platform/App.h"
#include "platform/Frames.h"
#include "platform/ResourceProvider.h"

#include <QAction>
#include <QMenu>

#include <deque>

namespace {

// One state for the whole program. Track uses the two lists only in scripted mode and takes
// answers from the front, in the order queued.
struct PopupState
{
    bool scripted = false;
    std::deque<int> answers;
    std::vector<int> shown;
} g_popup;



// Recurses into submenus. Each item's state is asked once, while the menu is filled, which is
// enough because Track builds a new menu for each call. Without a frame the items stay enabled.
void FillPopup(QMenu* menu, const std::vector<MenuItem>& items, MainFrame* frame)
{
    for (const MenuItem& item : items) {
        if (item.IsSeparator()) {
            menu->addSeparator();
        } else if (item.IsPopup()) {
            FillPopup(menu->addMenu(QString::fromStdString(item.text)), item.items, frame);
        } else {
            QAction* a = menu->addAction(QString::fromStdString(item.text));
            a->setData(item.id);
            if (frame) {
                CmdUI ui = frame->QueryCommand(item.id);
                a->setEnabled(ui.enabled);
                a->setCheckable(ui.checked);
                a->setChecked(ui.checked);
            }
        }
    }
}

} // namespace

int PopupMenu::Track(int menuId, int screenX, int screenY)
{
    const MenuTemplate* t = pl::Resources().FindMenuTemplate(menuId);
    if (!t || t->popups.empty())
        return 0;
    MainFrame* frame = App::Get() ? App::Get()->GetMainWnd() : nullptr;
    int chosen = 0;
    if (g_popup.scripted) {
        g_popup.shown.push_back(menuId);
        // An empty queue leaves chosen at 0, the same result as a menu closed without a choice.
        if (!g_popup.answers.empty()) {
            chosen = g_popup.answers.front();
            g_popup.answers.pop_front();
        }
    } else if (!NoUserPresent()) {
        QMenu menu(frame);
        FillPopup(&menu, t->popups.front().items, frame);
        QAction* a = menu.exec(QPoint(screenX, screenY));
        chosen = a ? a->data().toInt() : 0;
    }
    // The popup's items have no handler of their own, so the choice, scripted or real, is routed
    // here after the menu has closed. Without a frame the id is still returned.
    if (chosen != 0 && frame)
        frame->RouteCommand(chosen);
    return chosen;
}

// Empties the queue, so call it before QueueAnswer.
void PopupMenu::SetScripted(bool scripted)
{
    g_popup.scripted = scripted;
    g_popup.answers.clear();
    g_popup.shown.clear();
}

void PopupMenu::QueueAnswer(int id) { g_popup.answers.push_back(id); }

const std::vector<int>& PopupMenu::Shown() { return g_popup.shown; }
