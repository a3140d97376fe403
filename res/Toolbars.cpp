// Toolbar 128 and accelerator table 128.
#include "res/Resources.h"
#include "res/ResourceIds.h"

// Looks up the main window's toolbar and keyboard shortcuts, both under IDR_MAINFRAME. Each table
// is a local static built on the first call, so the returned pointer stays valid until exit and is
// not the caller's to free. Any other id, such as 129, gives null.
const ToolbarTemplate* FindToolbarTemplate(int id)
{
    // 0 marks a separator: after the first two buttons and after the third.
    static const ToolbarTemplate main{
        IDR_MAINFRAME, 20, 20,
        {CMD_FILE_OPEN, CMD_TOOL_3293, 0, CMD_ZOOM_OUT, 0, CMD_ZOOM_ONE, CMD_ZOOM_TWO, CMD_ZOOM_IN,
         CMD_ZOOM_SELECTION, CMD_SELECT_RECT_MODE, CMD_MEASURE_LINE_MODE, CMD_TOOL_3280,
         CMD_TOOL_3295, CMD_COLOR_MAP_0, CMD_COLOR_MAP_3, CMD_COLOR_MAP_2, CMD_TOOL_3297,
         CMD_PLAYBACK_DIALOG, CMD_DETECT_DIALOG, CMD_PSF_SURFACE, CMD_PSF_TRACK_POINTS,
         CMD_CURVE_DIALOG, CMD_SQUARED_DISP_DIALOG, CMD_TWO_COMPONENT_DIALOG,
         CMD_ALIGNMENT_DIALOG, CMD_DRIFT_DIALOG, CMD_HELP_MANUAL}};
    return id == main.id ? &main : nullptr;
}

const std::vector<Accelerator>* FindAcceleratorTable(int id)
{
    // Undo, cut, copy and paste have two rows each: Ctrl+Z and Alt+Backspace both send
    // CMD_EDIT_UNDO, so rebinding one of these commands means changing both.
    static const std::vector<Accelerator> main{
        {"Ctrl+N", CMD_FILE_NEW},         {"Ctrl+O", CMD_FILE_OPEN},
        {"Ctrl+S", CMD_FILE_SAVE},        {"Ctrl+P", CMD_FILE_PRINT},
        {"Ctrl+Z", CMD_EDIT_UNDO},        {"Ctrl+X", CMD_EDIT_CUT},
        {"Ctrl+C", CMD_EDIT_COPY},        {"Ctrl+V", CMD_EDIT_PASTE},
        {"Alt+Backspace", CMD_EDIT_UNDO}, {"Shift+Del", CMD_EDIT_CUT},
        {"Ctrl+Ins", CMD_EDIT_COPY},      {"Shift+Ins", CMD_EDIT_PASTE},
        {"F6", CMD_NEXT_PANE},            {"Shift+F6", CMD_PREV_PANE}};
    return id == IDR_MAINFRAME ? &main : nullptr;
}
