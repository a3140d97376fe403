// The tables the window-system layer builds windows from (menus, toolbars, accelerators,
// strings and dialog templates) as plain data, and the interface through which it finds
// them by numeric id. The program's tables live above this layer: the application installs
// a ResourceProvider for them at start-up, before its first window. Qt-free.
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

// ---- toolbars ----------------------------------------------------------------------------
// A button id of 0 is a separator.
struct ToolbarTemplate
{
    int id = 0;
    int buttonWidth = 20;
    int buttonHeight = 20;
    std::vector<int> buttons;
};

// ---- accelerators ------------------------------------------------------------------------
// key: a Qt-free key name understood by the platform layer ("Ctrl+N", "Alt+Backspace", "F6").
struct Accelerator
{
    std::string key;
    int id = 0;
};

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

namespace pl {

// Finds the program's resources by id. Each lookup gives null (a string: empty) for an id
// that has no entry; the pointers stay valid for the whole run.
class ResourceProvider
{
public:
    virtual ~ResourceProvider() = default;

    virtual const MenuTemplate* FindMenuTemplate(int id) const = 0;
    virtual const ToolbarTemplate* FindToolbarTemplate(int id) const = 0;
    // The face of a toolbar button by its command id (vector shapes on a 20 x 20 grid).
    virtual const std::vector<IconShape>* FindToolbarIcon(int commandId) const = 0;
    virtual const std::vector<Accelerator>* FindAcceleratorTable(int id) const = 0;
    // The string table: window titles, document type strings and command prompts
    // ("status-bar text\ntooltip").
    virtual std::string LoadResString(int id) const = 0;
    virtual const DialogTemplate* FindDialogTemplate(int id) const = 0;
};

// Installs the provider the platform looks resources up in (null: none). The provider must
// outlive every window; the application installs it once, before its first window.
void SetResourceProvider(const ResourceProvider* provider);

// The installed provider; with none installed, one that finds nothing.
const ResourceProvider& Resources();

} // namespace pl
