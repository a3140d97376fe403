// Modal windows and the tool windows that stay on top of the others: while such a tool
// window is shown, a modal window stays on top as well, so that it opens above the tool
// window and its buttons can be reached; without one, modal windows are ordinary.
#include "platform/Dialog.h"
#include "platform/ModalWindows.h"
#include "platform/CommandIds.h"
#include "platform/ResourceProvider.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

const DialogTemplate kAsk{9002, "Ask", 120, 60, {{ControlKind::DefPushButton, 1, "OK", 10, 10, 50, 14}}};

bool OnTop(const QWidget& w) { return w.windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

// A tool window like the Curve window: no parent, always on top.
struct ToolWindow : QWidget
{
    ToolWindow() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) { resize(300, 200); }
};

} // namespace

TEST(ModalWindows, StayAboveAToolWindowThatStaysOnTop)
{
    QWidget main;
    main.resize(400, 300);
    main.show();
    ToolWindow tool;
    struct Case {
        const char* name;
        bool shown, minimized;
        bool onTop;
    };
    const Case cases[] = {
        {"no tool window", false, false, false},
        {"tool window shown", true, false, true},
        {"tool window minimized", true, true, false},
        {"tool window closed again", false, false, false},
    };
    for (const Case& c : cases) {
        tool.setWindowState(c.minimized ? Qt::WindowMinimized : Qt::WindowNoState);
        tool.setVisible(c.shown);
        QApplication::processEvents();
        EXPECT_EQ(pl::ToolWindowOnTop(), c.onTop) << c.name;

        // The program's own modal dialogs, also when the same object is shown again.
        Dialog::SetScripted(true);
        bool seen = false;
        Dialog::QueueScript([&](Dialog& d) {
            seen = OnTop(d);
            return IDOK;
        });
        Dialog ask(&kAsk, &main);
        EXPECT_EQ(ask.DoModal(), IDOK);
        EXPECT_EQ(seen, c.onTop) << c.name;
        Dialog::SetScripted(false);

        // The services' boxes and file dialogs, parented to the main window.
        QMessageBox box(&main);
        pl::KeepAboveToolWindows(&box);
        EXPECT_EQ(OnTop(box), c.onTop) << c.name;
        EXPECT_TRUE(box.windowFlags().testFlag(Qt::Dialog)) << c.name;
        QFileDialog files(&main);
        pl::KeepAboveToolWindows(&files);
        EXPECT_EQ(OnTop(files), c.onTop) << c.name;
    }
    // The rule follows the tool window at every showing of one modal object.
    tool.setWindowState(Qt::WindowNoState);
    tool.show();
    QMessageBox again(&main);
    pl::KeepAboveToolWindows(&again);
    EXPECT_TRUE(OnTop(again));
    tool.hide();
    pl::KeepAboveToolWindows(&again);
    EXPECT_FALSE(OnTop(again));
    // A dialog that stays on top of its own accord keeps doing so.
    QMessageBox own(&main);
    own.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    pl::KeepAboveToolWindows(&own);
    EXPECT_TRUE(OnTop(own));
}
