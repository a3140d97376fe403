// Resource tables of the program: menus, toolbars, accelerators, strings and dialog
// templates, kept as plain data (no Qt) and looked up by their numeric ids.
// The platform layer builds windows from them; see platform/README.md.
#pragma once

#include "platform/IconShape.h"

#include <cstdint>
#include <string>
#include <vector>

// ---- menus -------------------------------------------------------------------------------
// A menu is a tree: popups hold items; an item with id 0 and no text is a separator.
struct MenuItem
{
    std::string text;              // "&Open...\tCtrl+O": '&' marks the mnemonic, '\t' the key text
    int id = 0;                    // command id (0 for a popup or a separator)
    std::vector<MenuItem> items;   // non-empty for a popup

    bool IsSeparator() const { return id == 0 && text.empty() && items.empty(); }
    bool IsPopup() const { return !items.empty(); }
};

struct MenuTemplate
{
    int id = 0;
    std::vector<MenuItem> popups;  // the menu bar's popups, in order
};

const MenuTemplate* FindMenuTemplate(int id);

// ---- toolbars ----------------------------------------------------------------------------
// A button id of 0 is a separator.
struct ToolbarTemplate
{
    int id = 0;
    int buttonWidth = 20;
    int buttonHeight = 20;
    std::vector<int> buttons;
};

const ToolbarTemplate* FindToolbarTemplate(int id);

// The face of a toolbar button by its command id (vector shapes on a 20 x 20 grid); null
// for an id without one.
const std::vector<IconShape>* FindToolbarIcon(int commandId);

// ---- accelerators ------------------------------------------------------------------------
// key: a Qt-free key name understood by the platform layer ("Ctrl+N", "Alt+Backspace", "F6").
struct Accelerator
{
    std::string key;
    int id = 0;
};

const std::vector<Accelerator>* FindAcceleratorTable(int id);

// ---- strings -----------------------------------------------------------------------------
// The string table: window titles, document type strings and command prompts
// ("status-bar text\ntooltip"). Empty when the id has no entry.
std::string LoadResString(int id);

// ---- dialog templates --------------------------------------------------------------------
enum class ControlKind
{
    Static,         // text label
    GroupBox,
    PushButton,
    DefPushButton,  // the template's default push button (Enter presses it)
    CheckBox,       // automatic check box
    PushLikeCheck,  // check box drawn as a push button
    Radio,          // automatic radio button; a radio with groupStart begins a new group
    Edit,
    MultiEdit,      // multi-line edit (reports); readOnly for output boxes
    ComboBox,       // drop-down list; its strings come from initData
    ListBox,
    Slider,         // horizontal track bar, range 0..100 until the program sets one
    VSlider,        // vertical track bar
    Progress,
    Frame,          // an empty area the dialog fills itself (colour swatch, plot, picture)
};

// Style flags of a control.
enum ControlFlags : unsigned
{
    kCtlHidden = 1,       // not visible until the program shows it
    kCtlDisabled = 2,
    kCtlReadOnly = 4,     // edits: output only
    kCtlGroup = 8,        // a radio button that begins a new group
};

struct ControlTemplate
{
    ControlKind kind = ControlKind::Static;
    int id = -1;                     // -1: a label or box the code never addresses
    std::string text;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    unsigned flags = 0;              // ControlFlags
    std::vector<std::string> initData;  // combo box and list box strings

    ControlTemplate(ControlKind k, int i, std::string t, int x_, int y_, int cx_, int cy_,
                    unsigned f = 0, std::vector<std::string> init = {})
        : kind(k), id(i), text(std::move(t)), x(x_), y(y_), cx(cx_), cy(cy_), flags(f),
          initData(std::move(init))
    {
    }
};

struct DialogTemplate
{
    int id = 0;
    std::string caption;
    int cx = 0, cy = 0;              // dialog units
    std::vector<ControlTemplate> controls;
};

const DialogTemplate* FindDialogTemplate(int id);
