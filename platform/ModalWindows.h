// Modal windows and the program's tool windows that stay on top of the others (the Curve
// window and its kind). A window that stays on top lies above every ordinary window, a modal
// dialog included: a dialog opened under it could only be reached after moving the tool
// window away. So, while such a tool window is shown, a modal window stays on top as well;
// opened last, it comes above the tool window.
#pragma once

class QWidget;

namespace pl {

// True while a shown, not minimised top-level window of the program stays on top.
bool ToolWindowOnTop(const QWidget* except = nullptr);

// Called for a modal window before it is shown: it stays on top while a tool window does,
// and is an ordinary window otherwise.
void KeepAboveToolWindows(QWidget* modal);

} // namespace pl
