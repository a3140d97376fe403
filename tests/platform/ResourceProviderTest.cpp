// The platform finds menus, dialog templates, accelerators, toolbars and strings only
// through the installed resource provider: the program's tables once they are installed,
// another provider's when that one is installed, and nothing at all without one.
#include "platform/Dialog.h"
#include "platform/Frames.h"
#include "platform/ResourceProvider.h"
#include "platform/Services.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"

#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// The tests expect null, an empty string or a failed call for this id. It also differs from the
// probe's 9001 to 9003, so neither provider knows it.
constexpr int kMissingId = 4242;

// Puts the program's tables back whatever a test installed.
struct RestoreProgramResources
{
    // Being a destructor, this also runs when a failed ASSERT leaves the test early, so one test's
    // provider never stays installed for the next.
    ~RestoreProgramResources() { pl::SetResourceProvider(&ProgramResources()); }
};

// A provider with one dialog, one menu and one string of its own.
class ProbeResources final : public pl::ResourceProvider
{
public:
    // The probe's ids serve as lookup keys in the overrides below; kMenu is also the id of the
    // frame's title string.
    static constexpr int kDialog = 9001;
    static constexpr int kMenu = 9002;
    static constexpr int kCommand = 9003;

    // Fills both templates once. The lookups hand out pointers to these members, so the probe has
    // to outlive every dialog or frame that uses them.
    ProbeResources()
    {
        dialog.id = kDialog;
        dialog.caption = "Probe";
        dialog.cx = 100;
        dialog.cy = 40;
        dialog.controls.emplace_back(ControlKind::DefPushButton, IDOK, "OK", 10, 10, 40, 14);
        menu.id = kMenu;
        MenuItem popup;
        popup.text = "&Probe";
        popup.items.push_back(MenuItem{"&Run", kCommand, {}});
        // push_back copies the popup, so its item must already be in it; an item added to the
        // local afterwards would not reach the menu.
        menu.popups.push_back(popup);
    }

    const MenuTemplate* FindMenuTemplate(int id) const override { return id == kMenu ? &menu : nullptr; }
    const ToolbarTemplate* FindToolbarTemplate(int) const override { return nullptr; }
    const std::vector<IconShape>* FindToolbarIcon(int) const override { return nullptr; }
    // With no accelerator table to offer, LoadFrame is still expected to succeed for kMenu, so
    // this table is optional for a frame.
    const std::vector<Accelerator>* FindAcceleratorTable(int) const override { return nullptr; }
    // The title for IDS_APP_TITLE differs on purpose from the program's "Quendil", so the two
    // providers can be told apart. Any other id gives an empty string, the same result as a
    // missing one.
    std::string LoadResString(int id) const override
    {
        return id == kMenu ? "Probe frame" : id == IDS_APP_TITLE ? "Probe title" : std::string();
    }
    const DialogTemplate* FindDialogTemplate(int id) const override { return id == kDialog ? &dialog : nullptr; }

private:
    DialogTemplate dialog;
    MenuTemplate menu;
};

// Reads the titles in menu bar order and keeps the ampersand that marks the shortcut letter, which
// is why the expected values are "&File" and "&Probe".
std::vector<std::string> MenuTitles(const MainFrame& frame)
{
    std::vector<std::string> titles;
    for (QAction* a : frame.menuBar()->actions())
        titles.push_back(a->text().toStdString());
    return titles;
}

TEST(ResourceProvider, ProgramTablesAreWhatThePlatformFinds)
{
    RestoreProgramResources restore;
    pl::SetResourceProvider(&ProgramResources());
    const pl::ResourceProvider& r = pl::Resources();
    // These comparisons are of addresses: the provider must return the program's own table, not an
    // equal copy.
    EXPECT_EQ(r.FindDialogTemplate(IDD_ABOUTBOX), FindDialogTemplate(IDD_ABOUTBOX));
    EXPECT_EQ(r.FindMenuTemplate(IDR_ZEFOTYPE), FindMenuTemplate(IDR_ZEFOTYPE));
    EXPECT_EQ(r.FindAcceleratorTable(IDR_MAINFRAME), FindAcceleratorTable(IDR_MAINFRAME));
    EXPECT_EQ(r.FindToolbarTemplate(IDR_MAINFRAME), FindToolbarTemplate(IDR_MAINFRAME));
    EXPECT_EQ(r.FindToolbarIcon(CMD_FILE_OPEN), FindToolbarIcon(CMD_FILE_OPEN));
    // Two null pointers would also compare equal above, so these lines make sure that something
    // was really found.
    EXPECT_NE(r.FindDialogTemplate(IDD_ABOUTBOX), nullptr);
    EXPECT_NE(r.FindMenuTemplate(IDR_ZEFOTYPE), nullptr);
    EXPECT_EQ(r.LoadResString(IDS_APP_TITLE), "Quendil");

    // A dialog by id is built from the program's template.
    Dialog about(IDD_ABOUTBOX);
    ASSERT_TRUE(about.Create());
    EXPECT_EQ(about.windowTitle().toStdString(), "Quendil");
    EXPECT_NE(about.GetDlgItem(IDOK), nullptr);

    // The main frame takes menu, title, accelerators and toolbar from them.
    auto frame = std::make_unique<MainFrame>();
    ASSERT_TRUE(frame->LoadFrame(IDR_MAINFRAME));
    EXPECT_EQ(frame->windowTitle().toStdString(), "Quendil");
    EXPECT_EQ(MenuTitles(*frame), (std::vector<std::string>{"&File", "&View"}));
    ASSERT_TRUE(frame->CreateToolBar(CMD_VIEW_TOOLBAR, IDR_MAINFRAME));
    std::vector<int> buttons;
    // Entries with id 0 are no commands and ToolbarIds is expected to leave them out: buttons of
    // 5, 0, 7 would have to come back as 5, 7.
    for (int id : FindToolbarTemplate(IDR_MAINFRAME)->buttons)
        if (id != 0)
            buttons.push_back(id);
    EXPECT_EQ(frame->ToolbarIds(), buttons);
}

TEST(ResourceProvider, MissingIdsFailAsBefore)
{
    RestoreProgramResources restore;
    pl::SetResourceProvider(&ProgramResources());
    const pl::ResourceProvider& r = pl::Resources();
    EXPECT_EQ(r.FindDialogTemplate(kMissingId), nullptr);
    EXPECT_EQ(r.FindMenuTemplate(kMissingId), nullptr);
    EXPECT_EQ(r.FindAcceleratorTable(kMissingId), nullptr);
    EXPECT_EQ(r.FindToolbarTemplate(kMissingId), nullptr);
    EXPECT_EQ(r.FindToolbarIcon(kMissingId), nullptr);
    EXPECT_EQ(r.LoadResString(kMissingId), "");

    // Constructing a dialog with an unknown id is allowed; the failure shows only in the result of
    // Create.
    Dialog missing(kMissingId);
    EXPECT_FALSE(missing.Create());
    auto frame = std::make_unique<MainFrame>();
    EXPECT_FALSE(frame->LoadFrame(kMissingId));
    EXPECT_FALSE(frame->CreateToolBar(CMD_VIEW_TOOLBAR, kMissingId));
    PopupMenu::SetScripted(true);
    // An answer is waiting, so the 0 from Track shows that a missing menu is noticed before the
    // queue can supply CMD_FILE_OPEN.
    PopupMenu::QueueAnswer(CMD_FILE_OPEN);
    EXPECT_EQ(PopupMenu::Track(kMissingId, 0, 0), 0);
    PopupMenu::SetScripted(false);
}

TEST(ResourceProvider, TheInstalledProviderIsTheOneLookedIn)
{
    // Locals are destroyed in reverse order, so this one goes last: first the frames and dialogs,
    // then the probe they were built from, then the program's tables are installed again.
    RestoreProgramResources restore;
    ProbeResources probe;
    pl::SetResourceProvider(&probe);

    Dialog dlg(ProbeResources::kDialog);
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Probe");
    // The cast gives null both for a missing control and for one that is not a push button, so the
    // next check covers the two cases.
    auto* ok = qobject_cast<QPushButton*>(dlg.GetDlgItem(IDOK));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text().toStdString(), "OK");

    auto frame = std::make_unique<MainFrame>();
    ASSERT_TRUE(frame->LoadFrame(ProbeResources::kMenu));
    // The title comes from LoadResString with the menu's id, not from the menu template.
    EXPECT_EQ(frame->windowTitle().toStdString(), "Probe frame");
    EXPECT_EQ(MenuTitles(*frame), std::vector<std::string>{"&Probe"});

    // The program's ids are not in this provider's tables.
    Dialog about(IDD_ABOUTBOX);
    // Installing a provider replaces the earlier one; there is no falling back to the program's
    // tables.
    EXPECT_FALSE(about.Create());
    auto other = std::make_unique<MainFrame>();
    EXPECT_FALSE(other->LoadFrame(IDR_MAINFRAME));
}

TEST(ResourceProvider, WithoutAProviderNothingIsFound)
{
    RestoreProgramResources restore;
    pl::SetResourceProvider(nullptr);
    // Resources() still returns a usable object after null was installed, so callers need no check
    // of their own before a lookup.
    EXPECT_EQ(pl::Resources().FindMenuTemplate(IDR_MAINFRAME), nullptr);
    EXPECT_EQ(pl::Resources().LoadResString(IDS_APP_TITLE), "");
    Dialog about(IDD_ABOUTBOX);
    EXPECT_FALSE(about.Create());
    auto frame = std::make_unique<MainFrame>();
    EXPECT_FALSE(frame->LoadFrame(IDR_MAINFRAME));
}

} // namespace
