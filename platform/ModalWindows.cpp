/*
 * Decides, just before a modal window is shown, whether it must stay on top, by looking for
 * another visible window that does.
 */
#include "platform/ModalWindows.h"

#include <QApplication>
#include <QWidget>

bool pl::ToolWindowOnTop(const QWidget* except)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != except && w->isVisible() && !w->isMinimized() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            return true;
    return false;
}

void pl::KeepAboveToolWindows(QWidget* modal)
{
    if (!modal || !modal->isWindow() || modal->isVisible())
        return;
    const bool onTop = ToolWindowOnTop(modal);
    // A window that stays on top of its own accord keeps doing so.
    if (modal->windowFlags().testFlag(Qt::WindowStaysOnTopHint) && !modal->property("pl_keptAbove").toBool())
        return;
    // The mark records that the flag was set here, so a later call can take it off again once no
    // tool window is up.
    modal->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    modal->setProperty("pl_keptAbove", onTop);
}
