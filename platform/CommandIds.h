// Numeric ids that the window-system layer itself knows: the standard commands it handles
// or routes (File New, Open, Close, the recent files, Exit, the panes, the toolbar and status
// bar), the status bar's panes, the application's title string and the standard dialog
// buttons. The numbers are the ones menus, toolbars and accelerators address them by; the
// program's own ids are defined above the platform and may use these. Qt-free.
#pragma once

// Strings
constexpr int IDS_APP_TITLE = 57344;        // the application's title

// Framework commands
constexpr int CMD_FILE_NEW = 57600;
constexpr int CMD_FILE_OPEN = 57601;
constexpr int CMD_FILE_CLOSE = 57602;
constexpr int CMD_FILE_SAVE = 57603;
constexpr int CMD_FILE_PAGE_SETUP = 57605;
constexpr int CMD_FILE_PRINT_SETUP = 57606;
constexpr int CMD_FILE_PRINT = 57607;
constexpr int CMD_FILE_PRINT_DIRECT = 57608;
constexpr int CMD_FILE_PRINT_PREVIEW = 57609;
constexpr int CMD_FILE_MRU_FIRST = 57616;   // the four recent files: 57616 .. 57619
constexpr int CMD_FILE_MRU_LAST = 57619;
constexpr int CMD_EDIT_COPY = 57634;
constexpr int CMD_EDIT_CUT = 57635;
constexpr int CMD_EDIT_PASTE = 57637;
constexpr int CMD_EDIT_UNDO = 57643;
constexpr int CMD_APP_ABOUT = 57664;
constexpr int CMD_APP_EXIT = 57665;
constexpr int CMD_HELP_MANUAL = 57670;
constexpr int CMD_NEXT_PANE = 57680;
constexpr int CMD_PREV_PANE = 57681;
constexpr int CMD_VIEW_TOOLBAR = 59392;     // also the toolbar's control id
constexpr int CMD_VIEW_STATUS_BAR = 59393;  // also the status bar's control id
constexpr int ID_FIRST_PANE = 59648;        // id of the first splitter pane

// Status bar panes: the message pane's idle text and the three key indicators.
constexpr int IDS_IDLE_MESSAGE = 59136;
constexpr int ID_INDICATOR_CAPS = 59137;
constexpr int ID_INDICATOR_NUM = 59138;
constexpr int ID_INDICATOR_SCRL = 59139;

// Standard dialog buttons.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
