// The application object: start-up, the About command and "Open two channels".
#pragma once

#include "platform/App.h"

class CzefoApp : public App
{
public:
    CzefoApp();

    bool InitInstance() override;
    void OnFileOpenTwoChannels();
    void OnAppAbout();
};

extern CzefoApp theApp;
