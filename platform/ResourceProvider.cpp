/*
 * Holds the one pointer through which the platform layer reaches the program's resource tables,
 * and turns a null pointer into an object whose lookups all find nothing, so callers of Resources
 * need no null check.
 */
#include "platform/ResourceProvider.h"

#include <atomic>

namespace pl {

namespace {

class NoResources final : public ResourceProvider
{
public:
    const MenuTemplate* FindMenuTemplate(int) const override { return nullptr; }
    const ToolbarTemplate* FindToolbarTemplate(int) const override { return nullptr; }
    const std::vector<IconShape>* FindToolbarIcon(int) const override { return nullptr; }
    const std::vector<Accelerator>* FindAcceleratorTable(int) const override { return nullptr; }
    std::string LoadResString(int) const override { return std::string(); }
    const DialogTemplate* FindDialogTemplate(int) const override { return nullptr; }
};

const NoResources g_none;
// Read from the worker thread too (message-box captions), so the pointer is atomic.
std::atomic<const ResourceProvider*> g_provider{nullptr};

} // namespace

void SetResourceProvider(const ResourceProvider* provider) { g_provider.store(provider); }

const ResourceProvider& Resources()
{
    // Loaded once into a local, so the test and the dereference below see the same pointer even if
    // another thread stores a new one in between.
    const ResourceProvider* p = g_provider.load();
    return p ? *p : g_none;
}

} // namespace pl
