// The program's tables as the platform layer's resource provider.
#include "res/Resources.h"

namespace {

// Passes the platform layer's resource requests on to the free lookup functions, keeping no tables
// of its own. The leading :: in each override selects the global function of the same name;
// without it the override would call itself without end.
class ProgramResourceTables final : public pl::ResourceProvider
{
public:
    const MenuTemplate* FindMenuTemplate(int id) const override { return ::FindMenuTemplate(id); }
    const ToolbarTemplate* FindToolbarTemplate(int id) const override { return ::FindToolbarTemplate(id); }
    const std::vector<IconShape>* FindToolbarIcon(int commandId) const override
    {
        return ::FindToolbarIcon(commandId);
    }
    const std::vector<Accelerator>* FindAcceleratorTable(int id) const override
    {
        return ::FindAcceleratorTable(id);
    }
    std::string LoadResString(int id) const override { return ::LoadResString(id); }
    const DialogTemplate* FindDialogTemplate(int id) const override { return ::FindDialogTemplate(id); }
};

} // namespace

const pl::ResourceProvider& ProgramResources()
{
    // Built on the first call and kept until exit, so the address handed to
    // pl::SetResourceProvider stays valid.
    static const ProgramResourceTables tables;
    return tables;
}
