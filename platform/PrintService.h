// Printing services with a scripted mode for tests: the shared printer and its page set-up
// (File Print Setup), the print dialog, direct printing and the print preview. In scripted mode nothing is shown: each
// request takes the next queued answer, a PDF file path that the page is printed into
// (empty: the user cancels); with no answer queued the request is cancelled. Where no
// user can answer (the off-screen platform), an unscripted request is cancelled too.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QPrinter;
class QWidget;

namespace PrintService {

enum class Kind { PageSetup, Dialog, Direct, Preview };

// The printer of the whole run (made on first use, on the user-interface thread): the paper
// and orientation chosen once in the page set-up hold for every later print.
QPrinter& Printer();
// The page set-up dialog on the shared printer; true when the user confirmed. Scripted: a
// non-empty queued answer confirms.
bool RunPageSetup(QWidget* parent);

// The print dialog for one page; true when the user confirmed (the printer is set up).
bool RunDialog(QPrinter& printer, QWidget* parent);
// Direct printing: true when the printer is ready (default printer, or the scripted PDF).
bool PrepareDirect(QPrinter& printer);
// The print preview: `paint` draws the page on the printer it is given, as often as the
// preview asks. Scripted: `paint` runs once on a printer writing the queued PDF.
void RunPreview(QPrinter& printer, QWidget* parent, const std::function<void(QPrinter*)>& paint);

void SetScripted(bool scripted);   // also clears the queue and the record
void QueueAnswer(const std::string& pdfPath);
const std::vector<Kind>& Shown();

} // namespace PrintService
