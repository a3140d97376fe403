// Runs the application's start-up for a test and takes it down afterwards: the profile in a
// temporary folder, scripted message boxes, file dialogs, modal dialogs and desktop.
#pragma once

#include "app/CzefoApp.h"
#include "app/CzefoDoc.h"
#include "app/CzefoView3.h"
#include "platform/App.h"
#include "platform/DocView.h"
#include "platform/Dialog.h"
#include "platform/Frames.h"
#include "platform/Services.h"
#include "tools/synth/SyntheticStack.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A shell test that opens generated stacks through the program, written into a temporary
// folder of its own.
class ShellStackTest : public ShellTest
{
protected:
    QTemporaryDir dir;

    std::string Path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }

    const std::vector<Document*>& Docs() const { return theApp.DocTemplates()[0]->Documents(); }

    // The image view of a document (null when it has none).
    static CzefoView3* ImageView(Document* doc)
    {
        for (View* v : doc->GetViews())
            if (auto* iv = dynamic_cast<CzefoView3*>(v))
                return iv;
        return nullptr;
    }

    // Writes the stack of `c` as the SPE file `name` and opens it as the user would; null
    // when the file cannot be written or the program opens no document.
    CzefoDoc* OpenGenerated(const synth::StackConfig& c, const std::string& name)
    {
        const std::string p = Path(name);
        if (!synth::WriteSpe16(p, synth::Generate(c)))
            return nullptr;
        return dynamic_cast<CzefoDoc*>(theApp.OpenDocumentFile(p));
    }

    // The Yes/No/Cancel questions shown so far.
    int Questions() const
    {
        int n = 0;
        for (const ShownMessage& m : MsgBox::Shown())
            if (m.flags & MB_YESNOCANCEL)
                ++n;
        return n;
    }
};
