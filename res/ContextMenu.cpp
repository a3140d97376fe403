/*
 * Builds the popup of particle, trace, connection and drift-selection commands and returns it by
 * value; BuildMenus in Menus.cpp stores it beside the menu bars, where FindMenuTemplate finds it
 * by IDR_TRACK_CONTEXT_MENU.
 */
#include "res/ContextMenu.h"

MenuTemplate ContextMenuTemplate()
{
    auto item = [](const char* text, int id) { return MenuItem{text, id, {}}; };
    // A default-constructed item stands for a separator, as Sep() does in Menus.cpp; the list
    // below copies it at each place.
    const MenuItem sep;
    // Id 0 marks an entry that opens a submenu and sends no command.
    MenuItem popup{"Context", 0, {}};
    popup.items = {
        item("Add Particle", CMD_ADD_PARTICLE), sep,
        item("Remove Selected Particle", CMD_REMOVE_SELECTED_PARTICLE),
        item("Remove All Particles", CMD_REMOVE_ALL_PARTICLES), sep,
        item("Select Particle", CMD_SELECT_PARTICLE), sep,
        item("Go to end trace", CMD_GO_TO_END_TRACE),
        item("Go to corresponding frame", CMD_GO_TO_CORRESPONDING_FRAME), sep,
        item("Delete Connection", CMD_DELETE_CONNECTION),
        item("Static", CMD_STATIC),
        item("Add connection ( without fit )", CMD_ADD_CONNECTION_WITHOUT_FIT),
        item("Add Connection ( with fit )", CMD_ADD_CONNECTION_WITH_FIT),
        item("Move connection", CMD_MOVE_CONNECTION),
        item("Fix End Trace", CMD_FIX_END_TRACE), sep, sep,
        item("Select particle for correct drift", CMD_SELECT_DRIFT_PARTICLE),
        item("Deselect particle", CMD_DESELECT_DRIFT_PARTICLE),
        item("Select all particles for correct drift", CMD_SELECT_ALL_DRIFT_PARTICLES),
        item("Deselect all particles", CMD_DESELECT_ALL_DRIFT_PARTICLES),
    };
    return MenuTemplate{IDR_TRACK_CONTEXT_MENU, {popup}};
}
