// Command routing by numeric id. Every window, document and the application is a
// CmdTarget: it registers a handler per command id and, optionally, an update handler that
// says whether the command is enabled or checked. The main frame routes a command to the
// active view, its document, the child frame, the main frame and the application, in that
// order; the first target with a handler takes it. A command that no target handles shows
// disabled.
#pragma once

#include <functional>
#include <map>
#include <string>

// What an update handler may change about a menu item or toolbar button.
struct CmdUI
{
    int id = 0;
    bool enabled = true;
    bool checked = false;
    bool handled = false;   // some target has a command handler for id
    void Enable(bool on = true) { enabled = on; }
    void SetCheck(bool on = true) { checked = on; }
};

class CmdTarget
{
public:
    virtual ~CmdTarget() = default;

    // True when this target has a handler for id (and ran it).
    virtual bool OnCmdMsg(int id);
    // True when this target has an update handler for ui.id (and ran it).
    virtual bool OnUpdateCmdMsg(CmdUI& ui);
    // True when this target has a command handler for id.
    virtual bool HasCommand(int id) const;

protected:
    void OnCommand(int id, std::function<void()> handler);
    void OnCommandRange(int first, int last, std::function<void(int)> handler);
    void OnUpdate(int id, std::function<void(CmdUI&)> handler);
    void OnUpdateRange(int first, int last, std::function<void(CmdUI&)> handler);

public:
    // Routing over a chain of targets (nulls are skipped): the first with a handler runs
    // the command; the first with an update handler decides the state, else the command is
    // enabled when some target handles it.
    static bool Route(CmdTarget* const* chain, int count, int id);
    static CmdUI RouteUpdate(CmdTarget* const* chain, int count, int id);

private:
    std::map<int, std::function<void(int)>> m_commands;
    std::map<int, std::function<void(CmdUI&)>> m_updates;
};
