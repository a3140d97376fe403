// Command routing over a chain of targets: the first handler wins; the first update
// handler decides; a command that nobody handles is disabled.
#include "platform/CmdTarget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Target : CmdTarget
{
    std::string name;
    std::vector<std::string>* log;
    Target(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    void Handle(int id) { OnCommand(id, [this, id] { log->push_back(name + ":" + std::to_string(id)); }); }
    void Update(int id, bool enable, bool check)
    {
        OnUpdate(id, [=](CmdUI& ui) {
            ui.Enable(enable);
            ui.SetCheck(check);
        });
    }
};

} // namespace

TEST(CommandRouting, FirstHandlerInChainRunsTheCommand)
{
    std::vector<std::string> log;
    Target view("view", &log), doc("doc", &log), app("app", &log);
    doc.Handle(3281);
    app.Handle(3281);
    app.Handle(57600);
    CmdTarget* chain[] = {&view, nullptr, &doc, &app};
    EXPECT_TRUE(CmdTarget::Route(chain, 4, 3281));
    EXPECT_TRUE(CmdTarget::Route(chain, 4, 57600));
    EXPECT_FALSE(CmdTarget::Route(chain, 4, 3293));
    EXPECT_EQ(log, (std::vector<std::string>{"doc:3281", "app:57600"}));
}

TEST(CommandRouting, UpdateRules)
{
    std::vector<std::string> log;
    Target view("view", &log), doc("doc", &log), app("app", &log);
    app.Handle(57601);
    doc.Update(57601, false, false);     // an update handler disables a command handled later
    doc.Handle(3275);
    doc.Update(3275, true, true);
    view.Update(3275, false, false);     // the earlier target's update handler wins
    view.Handle(3280);                   // handled, no update handler: enabled
    CmdTarget* chain[] = {&view, &doc, &app};

    struct Case
    {
        int id;
        bool enabled, checked;
    } cases[] = {
        {57601, false, false},
        {3275, false, false},
        {3280, true, false},
        {3293, false, false},   // nobody handles it
    };
    for (const Case& c : cases) {
        CmdUI ui = CmdTarget::RouteUpdate(chain, 3, c.id);
        EXPECT_EQ(ui.enabled, c.enabled) << c.id;
        EXPECT_EQ(ui.checked, c.checked) << c.id;
    }
    // Without the document in the chain, File Open is the application's and enabled.
    CmdTarget* noDoc[] = {&app};
    EXPECT_TRUE(CmdTarget::RouteUpdate(noDoc, 1, 57601).enabled);
}
