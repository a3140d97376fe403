// Menus 128 (no document) and 129 (a document window is active); the context menu 139
// comes from ContextMenu.cpp.
#include "res/ContextMenu.h"
#include "res/Resources.h"
#include "res/ResourceIds.h"

namespace {

// A command entry: its submenu list is empty. In the text, & marks the mnemonic letter and what
// follows \t is the shortcut shown at the right; that text alone does not make the key work.
MenuItem Item(const char* text, int id) { return MenuItem{text, id, {}}; }
MenuItem Sep() { return MenuItem{}; }
// Takes the entries by value, so a braced list can be passed, and moves them into the item. Id 0
// shows that the title itself sends no command.
MenuItem Popup(const char* text, std::vector<MenuItem> items) { return MenuItem{text, 0, std::move(items)}; }

std::vector<MenuTemplate> BuildMenus()
{
    std::vector<MenuTemplate> menus;
    menus.push_back(MenuTemplate{
        IDR_MAINFRAME,
        {Popup("&File", {Item("&New\tCtrl+N", CMD_FILE_NEW),
                         Item("&Open (.spe, .bin, .tiff)...\tCtrl+O", CMD_FILE_OPEN),
                         Item("Open two channels", CMD_OPEN_TWO_CHANNELS), Sep(),
                         Item("&Print Setup...", CMD_FILE_PRINT_SETUP), Sep(),
                         Item("Recent Files", CMD_FILE_MRU_FIRST), Sep(),
                         Item("&Close", CMD_FILE_CLOSE), Item("&Exit", CMD_APP_EXIT)}),
         Popup("&View", {Item("Toolbar", CMD_VIEW_TOOLBAR),
                         Item("Status bar", CMD_VIEW_STATUS_BAR)})}});
    menus.push_back(MenuTemplate{
        IDR_ZEFOTYPE,
        {Popup("&File", {Item("&Open (.spe, .bin, .tiff)...\tCtrl+O", CMD_FILE_OPEN),
                         Item("&Close", CMD_FILE_CLOSE), Sep(),
                         Item("Open Background Image ( spe,fits file )", CMD_OPEN_BACKGROUND), Sep(),
                         Item("open project", CMD_OPEN_PROJECT),
                         Item("Save project &as...", CMD_SAVE_PROJECT_AS), Sep(),
                         Item("Save Frame as Bmp file", CMD_SAVE_FRAME_BMP),
                         Item("Save Frame as SPE file", CMD_SAVE_FRAME_SPE),
                         Item("Save Frame as SPE file ( separate channels)", CMD_SAVE_FRAME_SPE_CHANNELS),
                         Sep(), Item("&Print...\tCtrl+P", CMD_FILE_PRINT),
                         Item("Print Preview", CMD_FILE_PRINT_PREVIEW),
                         Item("Print S&etup...", CMD_FILE_PRINT_SETUP), Sep(),
                         Item("Recen&t Files", CMD_FILE_MRU_FIRST), Sep(),
                         Item("E&xit", CMD_APP_EXIT)}),
         Popup("&Edit", {Item("&Undo\tCtrl+Z", CMD_EDIT_UNDO), Sep()}),
         Popup("&View", {Item("Toolbar", CMD_VIEW_TOOLBAR),
                         Item("Status bar", CMD_VIEW_STATUS_BAR)})}});
    // The context menu goes into the same list as the menu bars, so one lookup serves all three.
    menus.push_back(ContextMenuTemplate());
    return menus;
}

} // namespace

const MenuTemplate* FindMenuTemplate(int id)
{
    // Built once, on the first lookup, and const from then on. The vector is never resized after
    // that, so the addresses returned below stay valid until the program ends.
    static const std::vector<MenuTemplate> menus = BuildMenus();
    for (const MenuTemplate& m : menus)
        if (m.id == id)
            return &m;
    // An id that is not in the list gives null, so a caller has to test the result before using
    // it.
    return nullptr;
}
