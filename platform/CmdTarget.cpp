/*
 * Keeps two maps per target, from id to command handler and from id to update handler, and walks
 * chains of targets to find the first one that responds. Registering an id again replaces its
 * earlier handler.
 */
#include "platform/CmdTarget.h"

bool CmdTarget::OnCmdMsg(int id)
{
    auto it = m_commands.find(id);
    if (it == m_commands.end())
        return false;
    // Copy: the handler may destroy this target (closing a window).
    auto handler = it->second;
    handler(id);
    return true;
}

bool CmdTarget::OnUpdateCmdMsg(CmdUI& ui)
{
    auto up = m_updates.find(ui.id);
    if (up == m_updates.end())
        return false;
    // Runs in place, not from a copy, so an update handler must not destroy its target.
    up->second(ui);
    return true;
}

bool CmdTarget::HasCommand(int id) const { return m_commands.count(id) != 0; }

bool CmdTarget::Route(CmdTarget* const* chain, int count, int id)
{
    for (int i = 0; i < count; ++i)
        if (chain[i] && chain[i]->OnCmdMsg(id))
            return true;
    return false;
}

CmdUI CmdTarget::RouteUpdate(CmdTarget* const* chain, int count, int id)
{
    CmdUI ui;
    ui.id = id;
    for (int i = 0; i < count; ++i)
        if (chain[i] && chain[i]->HasCommand(id))
            ui.handled = true;
    // The default must be set before the update handlers run: one that merely sets the check mark
    // then leaves this value standing.
    ui.enabled = ui.handled;
    for (int i = 0; i < count; ++i)
        if (chain[i] && chain[i]->OnUpdateCmdMsg(ui))
            return ui;
    return ui;
}
void CmdTarget::OnCommand(int id, std::function<void()> handler)
{
    m_commands[id] = [h = std::move(handler)](int) { h(); };
}

void CmdTarget::OnCommandRange(int first, int last, std::function<void(int)> handler)
{
    // Both ends are included, and each id gets its own copy of the handler.
    for (int id = first; id <= last; ++id)
        m_commands[id] = handler;
}

void CmdTarget::OnUpdate(int id, std::function<void(CmdUI&)> handler)
{
    m_updates[id] = std::move(handler);
}

void CmdTarget::OnUpdateRange(int first, int last, std::function<void(CmdUI&)> handler)
{
    for (int id = first; id <= last; ++id)
        m_updates[id] = handler;
}
