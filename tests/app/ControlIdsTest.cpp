// The named control ids against the dialog templates: every id a dialog addresses is a
// control of its template, once, and every addressed control of a template has its name.
#include "app/trackingwindows/CDialogWindow.h"
#include "platform/Dialog.h"
#include "res/ControlIds.h"
#include "res/Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

namespace {

struct Family {
    const char* name;
    const DialogTemplate* (*find)();
    std::vector<int> ids;
};

template <int Id>
const DialogTemplate* Indexed()
{
    return FindDialogTemplate(Id);
}

const DialogTemplate* GaussFitBar()
{
    return &GaussFitBarTemplate();
}

template <size_t N>
std::vector<int> Ids(const int (&all)[N])
{
    return std::vector<int>(std::begin(all), std::end(all));
}

std::vector<Family> Families()
{
    return {
        {"play", &Indexed<133>, Ids(play::kAll)},
        {"detect", &Indexed<134>, Ids(detect::kAll)},
        {"curvedlg", &Indexed<137>, Ids(curvedlg::kAll)},
        {"gaussfit", &GaussFitBar, Ids(gaussfit::kAll)},
        {"sqdisp", &Indexed<152>, Ids(sqdisp::kAll)},
        {"twocomp", &Indexed<154>, Ids(twocomp::kAll)},
        {"align", &Indexed<158>, Ids(align::kAll)},
        {"diffusion", &Indexed<177>, Ids(diffusion::kAll)},
        {"drift", &Indexed<181>, Ids(drift::kAll)},
        {"about", &Indexed<IDD_ABOUTBOX>, {about::kIcon, IDOK}},
    };
}

} // namespace

TEST(ControlIds, EveryNamedIdIsAControlOfItsTemplateAndTheOtherWayRound)
{
    for (const Family& f : Families()) {
        SCOPED_TRACE(f.name);
        const DialogTemplate* t = f.find();
        ASSERT_NE(t, nullptr);
        std::multiset<int> inTemplate;
        for (const ControlTemplate& c : t->controls)
            if (c.id != IDC_STATIC)
                inTemplate.insert(c.id);
        for (int id : f.ids)
            EXPECT_EQ(inTemplate.count(id), 1u) << "id " << id;
        const std::set<int> named(f.ids.begin(), f.ids.end());
        EXPECT_EQ(named.size(), f.ids.size()) << "two names for one id";
        for (int id : inTemplate)
            EXPECT_EQ(named.count(id), 1u) << "unnamed control " << id;
        // The plot window the dialogs create beside their controls takes an id of its own.
        EXPECT_EQ(inTemplate.count(IDC_CURVE_WINDOW), 0u);
    }
}

TEST(ControlIds, TheDialogsFindEveryNamedControl)
{
    for (const Family& f : Families()) {
        if (f.find == &GaussFitBar)
            continue; // a bar inside the PSF window, not a template dialog of its own
        SCOPED_TRACE(f.name);
        Dialog dlg(f.find()->id);
        ASSERT_TRUE(dlg.Create());
        for (int id : f.ids)
            EXPECT_NE(dlg.GetDlgItem(id), nullptr) << "id " << id;
    }
}

TEST(ControlIds, NumbersThatFilesAndOtherDialogsRelyOn)
{
    // A few ids with a meaning outside their own dialog: the framework's print command,
    // the Enter button of the modeless report dialogs, the box the Alignment dialog
    // switches in the Curve dialog, the plot window.
    EXPECT_EQ(curvedlg::kPrint, CMD_FILE_PRINT);
    EXPECT_EQ(drift::kClose, IDOK);
    EXPECT_EQ(diffusion::kClose, IDOK);
    EXPECT_EQ(curvedlg::kIntensityWindow1, 1186);
    EXPECT_EQ(sqdisp::kCurveWindow, 2001);
    EXPECT_EQ(twocomp::kCurveWindow, 2001);
    EXPECT_EQ(play::kPlay, 1002);
    EXPECT_EQ(play::kParticleCount, 1075);
    EXPECT_EQ(play::kSelectedOnly, 1115);
}
