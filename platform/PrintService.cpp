// Printing services: shared printer, page set-up, print dialog, direct printing and
// preview, scripted for tests.
#include "platform/PrintService.h"

#include "platform/ModalWindows.h"
#include "platform/Services.h"

#include <QApplication>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <cstdio>
#include <deque>
#include <mutex>

namespace {

// Requests and answers are shared by the whole program; the lock covers the queue and the record
// while a request takes its answer.
struct Script {
    std::mutex lock;
    bool scripted = false;
    std::deque<std::string> answers;
    std::vector<PrintService::Kind> shown;
};

Script& State()
{
    static Script s;
    return s;
}

// Scripted: records the request and sets the printer up for the queued PDF. Returns
// 1 confirmed, 0 cancelled, -1 not scripted.
int ScriptedAnswer(PrintService::Kind kind, QPrinter& printer)
{
    Script& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.scripted)
        return -1;
    // Recorded before the answer is looked at, so cancelled requests appear in the record too.
    s.shown.push_back(kind);
    if (s.answers.empty())
        return 0;
    const std::string path = s.answers.front();
    s.answers.pop_front();
    if (path.empty())
        return 0;
    // Here the path only means yes: the printer is left alone, so the shared printer does not go
    // on writing to a PDF file after a scripted page set-up.
    if (kind == PrintService::Kind::PageSetup)
        return 1;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(path));
    return 1;
}

} // namespace

QPrinter& PrintService::Printer()
{
    // Kept until the process ends: printing may run until the last window closes.
    static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}

bool PrintService::RunPageSetup(QWidget* parent)
{
    // A result of 0 or 1 is a scripted answer and ends the call here; -1 goes on to the real
    // dialog.
    const int scripted = ScriptedAnswer(Kind::PageSetup, Printer());
    if (scripted >= 0)
        return scripted == 1;
    if (NoUserPresent())
        return false;
    QPageSetupDialog dialog(&Printer(), parent ? parent : QApplication::activeWindow());
    pl::KeepAboveToolWindows(&dialog);
    return dialog.exec() == QDialog::Accepted;
}

bool PrintService::RunDialog(QPrinter& printer, QWidget* parent)
{
    const int scripted = ScriptedAnswer(Kind::Dialog, printer);
    if (scripted >= 0)
        return scripted == 1;
    if (NoUserPresent()) {
        std::fprintf(stderr, "print dialog not shown: no user\n");
        return false;
    }
    // The job is a single page, so both the preset range and the limits offered are 1 to 1.
    printer.setFromTo(1, 1);
    QPrintDialog dialog(&printer, parent);
    dialog.setMinMax(1, 1);
    pl::KeepAboveToolWindows(&dialog);
    return dialog.exec() == QDialog::Accepted;
}

bool PrintService::PrepareDirect(QPrinter& printer)
{
    const int scripted = ScriptedAnswer(Kind::Direct, printer);
    if (scripted >= 0)
        return scripted == 1;
    // No dialog is shown on this path: with a user present the printer is used as it stands.
    return !NoUserPresent();
}

void PrintService::RunPreview(QPrinter& printer, QWidget* parent, const std::function<void(QPrinter*)>& paint)
{
    const int scripted = ScriptedAnswer(Kind::Preview, printer);
    if (scripted >= 0) {
        // ScriptedAnswer has released the lock by now, so paint may itself make print requests.
        if (scripted == 1)
            paint(&printer);
        return;
    }
    if (NoUserPresent()) {
        std::fprintf(stderr, "print preview not shown: no user\n");
        return;
    }
    QPrintPreviewDialog preview(&printer, parent);
    // Holding paint by reference works because exec returns only once the preview has closed, and
    // the dialog is destroyed before this call ends.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, [&paint](QPrinter* p) { paint(p); });
    pl::KeepAboveToolWindows(&preview);
    preview.exec();
}

void PrintService::SetScripted(bool scripted)
{
    Script& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.scripted = scripted;
    s.answers.clear();
    s.shown.clear();
}

void PrintService::QueueAnswer(const std::string& pdfPath)
{
    Script& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.answers.push_back(pdfPath);
}

const std::vector<PrintService::Kind>& PrintService::Shown() { return State().shown; }
