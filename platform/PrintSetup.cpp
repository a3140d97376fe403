/*
 * Shows the page set-up dialog on one printer that lasts for the whole run, or, in scripted mode,
 * answers from a queue without showing a window. SetScripted must come before QueueAnswer because
 * it empties the queue.
 */
#include "platform/PrintSetup.h"

#include "platform/Services.h"

#include <QApplication>
#include <QPageSetupDialog>
#include <QPrinter>

#include <deque>

namespace {

struct PrintSetupState
{
    bool scripted = false;
    std::deque<bool> answers;
    int shown = 0;
} g_setup;

} // namespace

QPrinter& PrintSetup::Printer()
{
    // Kept until the process ends: printing may run until the last window closes.
    static QPrinter* printer = new QPrinter;
    return *printer;
}

bool PrintSetup::Run()
{
    if (g_setup.scripted) {
        // Counts each scripted request, even one cancelled for want of an answer; real dialogs are
        // not counted.
        ++g_setup.shown;
        if (g_setup.answers.empty())
            return false;
        bool ok = g_setup.answers.front();
        g_setup.answers.pop_front();
        return ok;
    }
    if (NoUserPresent())
        return false;
    QPageSetupDialog dialog(&Printer(), QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted;
}

void PrintSetup::SetScripted(bool scripted)
{
    g_setup.scripted = scripted;
    g_setup.answers.clear();
    g_setup.shown = 0;
}

void PrintSetup::QueueAnswer(bool ok) { g_setup.answers.push_back(ok); }

int PrintSetup::ShownCount() { return g_setup.shown; }
