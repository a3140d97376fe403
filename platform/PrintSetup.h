// The printer that File Print Setup sets up and that printing then uses: one for the whole
// run, so the paper and orientation chosen once hold for every later print. Scripted mode
// for tests, as for the other modal services.
#pragma once

class QPrinter;

namespace PrintSetup {
// The shared printer (made on first use, on the user-interface thread).
QPrinter& Printer();
// Shows the page set-up dialog on the shared printer; true when the user confirmed.
bool Run();

void SetScripted(bool scripted);   // scripted: the queued answer, or cancelled when none
void QueueAnswer(bool ok);
int ShownCount();
} // namespace PrintSetup
