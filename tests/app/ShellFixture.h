// Runs the application's start-up for a test and takes it down afterwards: the profile in a
// temporary folder, scripted message boxes, file dialogs, modal dialogs and desktop.
#pragma once

#include "app/CzefoApp.h"
#include "platform/Dialog.h"
#include "platform/Frames.h"
#include "platform/Services.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class ShellTest : public ::testing::Test
{
protected:
    QTemporaryDir profileDir;
    MainFrame* frame = nullptr;

    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, profileDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, profileDir.path());
        MsgBox::SetScripted(true);
        FileDialog::SetScripted(true);
        Dialog::SetScripted(true);
        Desktop::SetScripted(true);
        Start();
    }

    void Start()
    {
        ASSERT_TRUE(theApp.InitInstance());
        frame = theApp.GetMainWnd();
        ASSERT_NE(frame, nullptr);
    }

    void Stop()
    {
        theApp.ExitInstance();
        frame = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void TearDown() override
    {
        Stop();
        MsgBox::SetScripted(false);
        FileDialog::SetScripted(false);
        Dialog::SetScripted(false);
        Desktop::SetScripted(false);
    }

    std::vector<std::string> MessageTexts() const
    {
        std::vector<std::string> t;
        for (const ShownMessage& m : MsgBox::Shown())
            t.push_back(m.text);
        return t;
    }
};
