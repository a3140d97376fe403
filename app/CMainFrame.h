// The main frame: toolbar 128, the status bar with its four panes, menus 128/129.
#pragma once

#include "platform/Frames.h"

class CMainFrame : public MainFrame
{
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    int OnCreate() override;
};
