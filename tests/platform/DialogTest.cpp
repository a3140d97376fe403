// Dialogs built from template tables: controls by id, notifications that also fire on the
// program's own changes, Enter and Esc, and scripted modal dialogs.
#include "platform/Dialog.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWindow>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

const DialogTemplate kTemplate{
    9001, "Test", 200, 120,
    {
        {ControlKind::Edit, 1001, "1.0", 10, 10, 50, 12},
        {ControlKind::Slider, 1002, "", 10, 30, 100, 15},
        {ControlKind::CheckBox, 1003, "Box", 10, 50, 50, 10},
        {ControlKind::DefPushButton, 1004, "Close", 140, 10, 50, 14},
        {ControlKind::Radio, 1006, "A", 10, 70, 30, 10, kCtlGroup},
        {ControlKind::Radio, 1007, "B", 50, 70, 30, 10},
        {ControlKind::ComboBox, 1008, "", 10, 90, 60, 40, 0, {"10 ms", "33 ms", "100 ms"}},
        {ControlKind::Static, -1, "label", 100, 90, 40, 8},
    }};

// Accepts digits and points; anything else is replaced by "0.5" (which runs the handler again).
struct TestDialog : Dialog
{
    std::vector<std::string> edits;
    std::vector<int> sliders;
    int clicks = 0;
    bool closed = false;
    TestDialog() : Dialog(&kTemplate)
    {
        OnEditChange(1001, [this] {
            std::string t = GetDlgItemText(1001);
            edits.push_back(t);
            if (t.find_first_not_of("0123456789.") != std::string::npos)
                SetDlgItemText(1001, "0.5");
        });
        OnSliderChange(1002, [this] { sliders.push_back(GetSliderPos(1002)); });
        OnClicked(1003, [this] { ++clicks; });
        OnClicked(1004, [this] {
            closed = true;
            hide();
        });
    }
};

// Runs `check` on each of the program's dialogs, made from its template.
template <typename Check>
void ForEachProgramDialog(Check check)
{
    for (int id : {100, 133, 134, 137, 152, 154, 158, 177, 181}) {
        SCOPED_TRACE(id);
        Dialog dlg(id);
        ASSERT_TRUE(dlg.Create());
        const DialogTemplate* t = FindDialogTemplate(id);
        ASSERT_NE(t, nullptr);
        check(dlg, t);
    }
}

void Key(QWidget* w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

} // namespace

TEST(TemplateDialog, ControlsByIdAndProgramChangesNotify)
{
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.GetDlgItemText(1001), "1.0");
    EXPECT_EQ(dlg.GetDlgItem(-1), nullptr);
    EXPECT_EQ(dlg.GetDlgItem(4242), nullptr);

    dlg.SetDlgItemText(1001, "2.5");
    dlg.SetDlgItemText(1001, "2.5");          // the same text notifies again
    dlg.SetDlgItemText(1001, "x");            // replaced, and the replacement notifies
    EXPECT_EQ(dlg.edits, (std::vector<std::string>{"2.5", "2.5", "x", "0.5"}));
    EXPECT_EQ(dlg.GetDlgItemText(1001), "0.5");

    dlg.SetSliderRange(1002, 0, 50);
    dlg.SetSliderPos(1002, 20);
    dlg.SetSliderPos(1002, 20);
    dlg.SetSliderPos(1002, 80);               // clamped to the range
    EXPECT_EQ(dlg.sliders, (std::vector<int>{20, 20, 50}));

    dlg.CheckDlgButton(1003, 1);              // the program's check does not click
    EXPECT_EQ(dlg.IsDlgButtonChecked(1003), 1);
    EXPECT_EQ(dlg.clicks, 0);
    static_cast<QCheckBox*>(dlg.GetDlgItem(1003))->click();
    EXPECT_EQ(dlg.clicks, 1);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1003), 0);

    dlg.CheckRadioButton(1006, 1007, 1007);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1006), 0);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1007), 1);
    dlg.CheckDlgButton(1007, 0);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1007), 0);

    EXPECT_EQ(dlg.GetComboSel(1008), -1);
    // The template height of a drop-down list counts its open list: closed, it is one line.
    EXPECT_LT(dlg.GetDlgItem(1008)->height(), Dialog::DluToPixelsY(40));
    EXPECT_EQ(dlg.GetDlgItem(1008)->y(), Dialog::DluToPixelsY(90));
    dlg.SetComboSel(1008, 2);
    EXPECT_EQ(dlg.GetComboText(1008), "100 ms");
}

TEST(TemplateDialog, EnterPressesTheDefaultButtonAndEscHides)
{
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.ShowRestored();
    EXPECT_TRUE(dlg.isVisible());
    Key(&dlg, Qt::Key_Return);
    EXPECT_TRUE(dlg.closed);
    EXPECT_FALSE(dlg.isVisible());

    dlg.ShowRestored();
    Key(&dlg, Qt::Key_Escape);                // modeless: Cancel hides
    EXPECT_FALSE(dlg.isVisible());
}

TEST(TemplateDialog, ScriptedModal)
{
    Dialog::SetScripted(true);
    Dialog::QueueScript([](Dialog& d) {
        EXPECT_EQ(d.GetDlgItemText(1001), "1.0");
        return IDOK;
    });
    TestDialog a;
    EXPECT_EQ(a.DoModal(), IDOK);
    TestDialog b;
    EXPECT_EQ(b.DoModal(), IDCANCEL);          // no script left
    EXPECT_EQ(Dialog::ShownModal(), (std::vector<int>{9001, 9001}));
    Dialog::SetScripted(false);

    Dialog missing(4242);
    EXPECT_FALSE(missing.Create());
}

TEST(TemplateDialog, UpdatesFromAnotherThreadArePostedToTheGuiThread)
{
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.SetSliderRange(1002, 0, 100);
    std::thread worker([&] {
        dlg.SetDlgItemText(1001, "7");
        dlg.SetSliderPos(1002, 33);
        dlg.CheckDlgButton(1003, 1);
    });
    worker.join();
    EXPECT_EQ(dlg.GetDlgItemText(1001), "1.0");   // not yet: the worker did not touch the widgets
    EXPECT_TRUE(dlg.edits.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.GetDlgItemText(1001), "7");
    EXPECT_EQ(dlg.edits, std::vector<std::string>{"7"});
    EXPECT_EQ(dlg.sliders, std::vector<int>{33});
    EXPECT_EQ(dlg.IsDlgButtonChecked(1003), 1);
}

// A closed drop-down list takes the height of its selection field, not the height of its
// opened list that the template gives, so it does not lie over the controls under it.
TEST(TemplateDialog, DropDownListsDoNotCoverTheControlsBelow)
{
    for (int id : {137, 152, 154, 177}) {
        SCOPED_TRACE(id);
        Dialog dlg(id);
        ASSERT_TRUE(dlg.Create());
        const DialogTemplate* t = FindDialogTemplate(id);
        ASSERT_NE(t, nullptr);
        for (const ControlTemplate& c : t->controls) {
            if (c.kind != ControlKind::ComboBox || (c.flags & kCtlHidden))
                continue;
            QRect box = dlg.GetDlgItem(c.id)->geometry();
            EXPECT_LT(box.height(), Dialog::DluToPixelsY(c.cy));
            for (const ControlTemplate& o : t->controls) {
                if (&o == &c || (o.flags & kCtlHidden) || o.kind == ControlKind::GroupBox)
                    continue;
                QRect other = o.id >= 0 ? dlg.GetDlgItem(o.id)->geometry()
                                        : QRect(Dialog::DluToPixelsX(o.x), Dialog::DluToPixelsY(o.y),
                                                Dialog::DluToPixelsX(o.cx), Dialog::DluToPixelsY(o.cy));
                EXPECT_FALSE(box.intersects(other)) << "combo " << c.id << " covers " << o.id;
            }
        }
    }
}

// Every label, box and button of the program's dialogs shows its whole text: the dialogs take
// a font that fits the dialog units their templates are laid out in.
TEST(TemplateDialog, TextsFitTheirControls)
{
    ForEachProgramDialog([](Dialog& dlg, const DialogTemplate* t) {
        const QFontMetrics metrics(dlg.font());
        for (const ControlTemplate& c : t->controls) {
            if (c.flags & kCtlHidden || c.text.empty() || c.text.rfind("icon:", 0) == 0)
                continue;
            const QString text = QString::fromStdString(c.text);
            int indicator = 0;
            if (c.kind == ControlKind::CheckBox || c.kind == ControlKind::Radio) {
                QStyleOptionButton option;
                const QStyle* style = QApplication::style();
                indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, &option) +
                            style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option);
            } else if (c.kind != ControlKind::Static || c.cy >= 16) {
                continue;   // a label two lines high wraps its text
            }
            int widest = 0;
            for (const QString& line : text.split('\n'))
                widest = std::max(widest, metrics.horizontalAdvance(line));
            EXPECT_LE(widest + indicator, Dialog::DluToPixelsX(c.cx)) << c.id << " \"" << c.text << "\"";
        }
    });
}

// Multi-line reports set their tabs every 32 dialog units, so that a row of the drift report
// stays on one line of its box.
TEST(TemplateDialog, ReportsSetTabsEveryThirtyTwoDialogUnits)
{
    Dialog dlg(181);
    ASSERT_TRUE(dlg.Create());
    auto* report = qobject_cast<QPlainTextEdit*>(dlg.GetDlgItem(1168));
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->tabStopDistance(), Dialog::DluToPixelsX(32));
    const QString row = "  1 (1)\t\t3.463\t28.625\t\t323.667\t220.645\t\t349.215\t269.960\t";
    const QFontMetrics metrics(report->font());
    EXPECT_LT(metrics.size(Qt::TextExpandTabs, row, Dialog::DluToPixelsX(32)).width(), report->width() - 30);
}

// Every control of the program's dialogs lies whole inside its dialog: where a template puts
// a control at its very edge, the dialog grows to hold it instead of cutting it off.
TEST(TemplateDialog, DialogsHoldTheirControlsWhole)
{
    ForEachProgramDialog([](Dialog& dlg, const DialogTemplate* t) {
        EXPECT_GE(dlg.width(), Dialog::DluToPixelsX(t->cx));
        EXPECT_GE(dlg.height(), Dialog::DluToPixelsY(t->cy));
        for (QWidget* w : dlg.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            EXPECT_TRUE(dlg.rect().contains(w->geometry()))
                << w->metaObject()->className() << " at " << w->geometry().x() << "," << w->geometry().y()
                << " size " << w->width() << "x" << w->height() << " in " << dlg.width() << "x" << dlg.height();
    });
    if (::testing::Test::HasFatalFailure())
        return;
    // The Two Component dialog's last result box, at the bottom of its panel.
    Dialog two(154);
    ASSERT_TRUE(two.Create());
    EXPECT_LT(two.GetDlgItem(1099)->geometry().bottom(), two.height() - 1);
}

// A template without a caption shows an empty title bar, not the program's name, which the
// window system puts in the place of a missing title.
TEST(TemplateDialog, EmptyCaptionShowsABlankTitle)
{
    Dialog two(154);
    ASSERT_TRUE(two.Create());
    EXPECT_FALSE(two.windowTitle().isEmpty());
    EXPECT_TRUE(two.windowTitle().trimmed().isEmpty());
    Dialog curve(137);
    ASSERT_TRUE(curve.Create());
    EXPECT_EQ(curve.windowTitle().toStdString(), "Curve");
}

// A modeless dialog that the user moved comes back where the user left it when it is shown
// again, whether it was closed by its close box, Esc or a button of its own, and also after
// being shown with a plain show(); one never moved keeps the place it was first shown at.
TEST(TemplateDialog, ShownAgainWhereTheUserLeftIt)
{
    enum class Close { Esc, CloseBox, OwnButton };
    for (Close how : {Close::Esc, Close::CloseBox, Close::OwnButton}) {
        TestDialog dlg;
        ASSERT_TRUE(dlg.Create());
        dlg.ShowRestored();
        QApplication::processEvents();
        const QPoint first = dlg.pos();
        // The user drags the window: the move comes from the window system, not the program.
        const QPoint dragged = first + QPoint(137, 91);
        ASSERT_NE(dlg.windowHandle(), nullptr);
        dlg.windowHandle()->setFramePosition(dragged);
        QApplication::processEvents();
        ASSERT_EQ(dlg.pos(), dragged);
        switch (how) {
        case Close::Esc: Key(&dlg, Qt::Key_Escape); break;
        case Close::CloseBox: dlg.close(); break;
        case Close::OwnButton: qobject_cast<QAbstractButton*>(dlg.GetDlgItem(1004))->click(); break;
        }
        ASSERT_FALSE(dlg.isVisible());
        dlg.ShowRestored();
        QApplication::processEvents();
        EXPECT_EQ(dlg.pos(), dragged) << int(how);
        // Shown once more without being moved: the same place again.
        dlg.hide();
        dlg.show();
        QApplication::processEvents();
        EXPECT_EQ(dlg.pos(), dragged) << int(how);
    }
    TestDialog still;
    ASSERT_TRUE(still.Create());
    still.ShowRestored();
    QApplication::processEvents();
    const QPoint first = still.pos();
    still.hide();
    still.ShowRestored();
    QApplication::processEvents();
    EXPECT_EQ(still.pos(), first);
}
