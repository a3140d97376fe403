// The program's resources: menus, toolbars, accelerators, strings and dialog templates,
// kept as plain data (no Qt) in the platform layer's table types and looked up by their
// numeric ids. ProgramResources() hands the same lookups to the platform layer, which
// builds windows from them; the application installs it at start-up (see README.md).
#pragma once

#include "platform/ResourceProvider.h"

#include <string>
#include <vector>

const MenuTemplate* FindMenuTemplate(int id);
const ToolbarTemplate* FindToolbarTemplate(int id);

// The face of a toolbar button by its command id (vector shapes on a 20 x 20 grid); null
// for an id without one.
const std::vector<IconShape>* FindToolbarIcon(int commandId);

const std::vector<Accelerator>* FindAcceleratorTable(int id);

// The string table: window titles, document type strings and command prompts
// ("status-bar text\ntooltip"). Empty when the id has no entry.
std::string LoadResString(int id);

const DialogTemplate* FindDialogTemplate(int id);

// The lookups above as the platform layer's provider: pl::SetResourceProvider(&ProgramResources()).
const pl::ResourceProvider& ProgramResources();
