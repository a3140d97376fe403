// The analysis dialogs' control columns as the platform builds them from their templates:
// every list shows its longest entry whole when closed, stays out of the plot beside it, and
// no group box's frame runs through a control of its own.
#include "ReportScene.h"

#include "app/analysiswindows/CCurve.h"
#include "app/analysiswindows/CDialPi.h"
#include "app/analysiswindows/CDialPr.h"
#include "app/analysiswindows/CDialVelocity.h"

#include <QComboBox>
#include <QGroupBox>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <gtest/gtest.h>

#include <string>

namespace {

// Width of the text field of a closed list and the width its longest entry needs.
struct ListFit
{
    int field = 0;
    int longest = 0;
    std::string text;
};

// Asks the widget's style where the text field of the closed list lies, then measures each entry
// in the widget's own font. A list without entries gives a longest width of 0 and an empty text.
ListFit FitOf(QComboBox* cb)
{
    // initFrom copies only the general widget state such as rectangle, font metrics and palette.
    // The editable and frame flags are set by hand because a style may use them in placing the
    // text field.
    QStyleOptionComboBox option;
    option.initFrom(cb);
    option.editable = cb->isEditable();
    option.frame = cb->hasFrame();
    const QRect field = cb->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, cb);
    ListFit fit;
    fit.field = field.width();
    for (int i = 0; i < cb->count(); ++i) {
        const int w = cb->fontMetrics().horizontalAdvance(cb->itemText(i));
        // The strict comparison keeps the first of several equally wide entries.
        if (w > fit.longest) {
            fit.longest = w;
            fit.text = cb->itemText(i).toStdString();
        }
    }
    return fit;
}

struct LayoutScene : ReportScene
{
    LayoutScene() : ReportScene(20)
    {
        // One track over frames 0 to 19, with x running from 4.0 to 7.8 at a constant y of 6.0.
        AddTrack(store(), 0, 19, [](int f) { return FixturePoint{4.0 + 0.2 * f, 6.0, 1}; });
        view.OpenCurveDialog();
        view.OpenSquaredDisplacementDialog();
        view.OpenTwoComponentDialog();
    }
};

} // namespace

TEST(AnalysisDialogLayoutTest, ListsShowTheirLongestEntryWholeBesideThePlot)
{
    LayoutScene s;
    struct Case
    {
        Dialog* dlg;
        int id;
    };
    const Case cases[] = {
        {s.view.m_pCurveDlg, curvedlg::kAnalysisList},
        {s.view.m_pCurveDlg, curvedlg::kModelList},
        {s.view.m_pSquaredDisplacementDlg, sqdisp::kModel},
        {s.view.m_pTwoComponentDlg, twocomp::kComponents},
        {s.view.m_pTwoComponentDlg, twocomp::kView},
        {s.view.m_pTwoComponentDlg, twocomp::kModelR1},
        {s.view.m_pTwoComponentDlg, twocomp::kModelR2},
        {s.view.m_pTwoComponentDlg, twocomp::kModelR3},
    };
    for (const Case& k : cases) {
        auto* cb = qobject_cast<QComboBox*>(k.dlg->GetDlgItem(k.id));
        // Stops the test on an id that is absent or not a combo box, since FitOf dereferences the
        // pointer.
        ASSERT_NE(cb, nullptr) << k.id;
        const ListFit fit = FitOf(cb);
        EXPECT_GE(fit.field, fit.longest) << k.id << " \"" << fit.text << "\" " << cb->geometry().width();
        EXPECT_LE(cb->geometry().right(), CCurve::ControlColumnWidth()) << k.id;
    }
}

TEST(AnalysisDialogLayoutTest, GroupFramesRunClearOfTheControls)
{
    LayoutScene s;
    for (Dialog* dlg : std::initializer_list<Dialog*>{s.view.m_pCurveDlg, s.view.m_pSquaredDisplacementDlg,
                                                      s.view.m_pTwoComponentDlg}) {
        // Geometry is relative to the parent, so only direct children of the dialog have
        // rectangles that can be compared. The null name matches children of any name.
        for (QGroupBox* g : dlg->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) {
            for (QWidget* w : dlg->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                // isVisibleTo tells whether the control would show along with the dialog, so the
                // check does not depend on the dialog being on screen.
                if (w == g || qobject_cast<QGroupBox*>(w) || !w->isVisibleTo(dlg) ||
                    qobject_cast<CCurve*>(w) || !w->geometry().intersects(g->geometry()))
                    continue;
                // What remains overlaps the group, so it must lie wholly inside. For a group
                // covering rows 10 to 59, a control on rows 50 to 69 fails, while one starting at
                // row 70 was skipped above.
                EXPECT_TRUE(g->geometry().contains(w->geometry()))
                    << dlg->windowTitle().toStdString() << " group \"" << g->title().toStdString() << "\" "
                    << g->geometry().y() << "+" << g->geometry().height() << " crosses "
                    << w->metaObject()->className() << " " << w->geometry().x() << "," << w->geometry().y()
                    << " " << w->geometry().width() << "x" << w->geometry().height();
            }
        }
    }
}
