// Numeric ids of the program's resources and commands. The numbers are part of the
// program's interface (menus, toolbar, accelerators and templates address commands by them).
#pragma once

// The standard commands, panes, title string and dialog buttons come from the platform layer.
#include "platform/CommandIds.h"

// Resources
constexpr int IDR_MAINFRAME = 128;      // main menu, toolbar, accelerators, title string
constexpr int IDR_ZEFOTYPE = 129;       // the document's menu and type string
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDP_OLE_INIT_FAILED = 100;

// Program commands
constexpr int CMD_OPEN_TWO_CHANNELS = 219;
constexpr int CMD_SAVE_PROJECT_AS = 147;
constexpr int CMD_OPEN_PROJECT = 148;
constexpr int CMD_OPEN_BACKGROUND = 159;
constexpr int CMD_SAVE_FRAME_BMP = 162;
constexpr int CMD_SAVE_FRAME_SPE = 164;
constexpr int CMD_SAVE_FRAME_SPE_CHANNELS = 220;

constexpr int CMD_ZOOM_SELECTION = 3273;
constexpr int CMD_ZOOM_IN = 3274;
constexpr int CMD_ZOOM_ONE = 3275;
constexpr int CMD_ZOOM_OUT = 3276;
constexpr int CMD_ZOOM_TWO = 3296;
constexpr int CMD_SELECT_RECT_MODE = 32799;
constexpr int CMD_MEASURE_LINE_MODE = 3292;
constexpr int CMD_COLOR_MAP_0 = 3277;
constexpr int CMD_COLOR_MAP_3 = 3278;
constexpr int CMD_COLOR_MAP_2 = 3279;
constexpr int CMD_TOOL_3280 = 3280;         // toolbar button whose handler does nothing
constexpr int CMD_TOOL_3293 = 3293;         // toolbar buttons without a handler
constexpr int CMD_TOOL_3295 = 3295;
constexpr int CMD_TOOL_3297 = 3297;

// The seven tool-dialog commands, in the order of the document's request bytes.
constexpr int CMD_PLAYBACK_DIALOG = 3281;
constexpr int CMD_DETECT_DIALOG = 3282;
constexpr int CMD_CURVE_DIALOG = 3284;
constexpr int CMD_SQUARED_DISP_DIALOG = 3285;
constexpr int CMD_TWO_COMPONENT_DIALOG = 3286;
constexpr int CMD_ALIGNMENT_DIALOG = 3270;
constexpr int CMD_DRIFT_DIALOG = 3294;
constexpr int kDialogRequestCommands[7] = {CMD_PLAYBACK_DIALOG, CMD_DETECT_DIALOG,
                                           CMD_CURVE_DIALOG, CMD_SQUARED_DISP_DIALOG,
                                           CMD_TWO_COMPONENT_DIALOG, CMD_ALIGNMENT_DIALOG,
                                           CMD_DRIFT_DIALOG};

constexpr int CMD_PSF_SURFACE = 3283;
constexpr int CMD_PSF_TRACK_POINTS = 3299;
