// Modal services with a scripted mode for tests: message boxes, file dialogs, the desktop's
// "open" service and the debug trace. Qt-free header: every layer above this one may call
// these.
//
// Scripted mode: a test calls Script...(true), queues the answers, runs the code and reads
// back what was shown. Nothing ever blocks in scripted mode; when the queue is empty the
// answer is the box's default (first button) or "cancelled" for a file dialog.
// Where no user can answer (the off-screen platform of the tests), a modal service that is
// not scripted does not wait either: it writes its text to stderr and answers as above.
#pragma once

#include "base/Format.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---- message boxes -----------------------------------------------------------------------
// Button sets and answers keep the numbers the program's code compares against.
enum MsgBoxButtons
{
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum MsgBoxAnswer
{
    MSG_OK = 1,
    MSG_CANCEL = 2,
    MSG_YES = 6,
    MSG_NO = 7,
};

struct ShownMessage
{
    std::string text;
    std::string caption;
    unsigned flags = 0;
};


namespace MsgBox {
// Shows a modal message box (caption empty: the application title) and returns the answer.
// Off the user-interface thread an OK-only box is queued and MSG_OK returned at once.
int Show(const std::string& text, unsigned flags = MB_OK, const std::string& caption = {});
// printf-style convenience: formats, then Show(text, MB_OK).
int Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A plain sink for Qt-free layers: shows its text in an OK box.
std::function<void(const std::string&)> Sink();

void SetScripted(bool scripted);   // also clears the queue and the record
bool IsScripted();
void QueueAnswer(int answer);
const std::vector<ShownMessage>& Shown();
void ClearShown();
} // namespace MsgBox

// ---- file dialogs ------------------------------------------------------------------------
struct FileDialogRequest
{
    bool open = true;               // open or save
    std::string defaultExtension;
    std::string fileName;           // initial name
    std::string filter;             // "Text (*.txt)|*.txt|All Files (*.*)|*.*||"
};

namespace FileDialog {
// Runs the dialog; true and the chosen path when the user confirmed.
bool Run(const FileDialogRequest& request, std::string& path);
bool GetOpenPath(std::string& path, const std::string& filter = {});
bool GetSavePath(std::string& path, const std::string& filter = {},
                 const std::string& defaultExtension = {}, const std::string& fileName = {});

void SetScripted(bool scripted);   // also clears the queue and the record
void QueueAnswer(const std::string& path);  // empty path: the user cancels
const std::vector<FileDialogRequest>& Shown();

// "Text (*.txt)|*.txt|All Files (*.*)|*.*||" -> "Text (*.txt);;All Files (*)": each entry
// shows its description with the patterns that the dialog really applies.
std::string FilterText(const std::string& filter);
} // namespace FileDialog

// ---- popup menus -------------------------------------------------------------------------
namespace PopupMenu {
// Shows the first popup of menu resource menuId at the screen point and returns the chosen
// command id (0: none). Items take their enabled state from the main frame's routing; the
// chosen command is routed through the main frame (to the active view first).
int Track(int menuId, int screenX, int screenY);

void SetScripted(bool scripted);   // scripted: the queued id (0 when none) is chosen
void QueueAnswer(int id);
const std::vector<int>& Shown();   // menu ids, in order
} // namespace PopupMenu

// ---- colour dialog -----------------------------------------------------------------------
namespace ColorDialog {
// Lets the user choose a colour, starting from colour (0x00BBGGRR); true when confirmed.
bool Choose(uint32_t& colour);

void SetScripted(bool scripted);   // scripted: the queued colour, or cancelled when none
void QueueAnswer(bool ok, uint32_t colour = 0);
int ShownCount();
} // namespace ColorDialog

// ---- the user-interface thread -----------------------------------------------------------
// Runs f on the user-interface thread: at once when called there, else queued (the caller
// does not wait). Widgets are touched only there; the playback worker posts through this.
void PostToGuiThread(std::function<void()> f);
bool IsGuiThread();
// True where no user can answer a modal window (no display, or the off-screen platform).
bool NoUserPresent();

// ---- desktop "open" ----------------------------------------------------------------------
namespace Desktop {
// Asks the desktop to open a file with its associated program. False when it refused.
bool OpenFile(const std::string& path);

void SetScripted(bool scripted);   // scripted: nothing is launched; the answer is true
void QueueAnswer(bool ok);
const std::vector<std::string>& Opened();
} // namespace Desktop

// ---- debug trace -------------------------------------------------------------------------
// Writes to stderr when QUENDIL_TRACE is set in the environment; always kept in the log.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
namespace TraceLog {
const std::vector<std::string>& Lines();
void Clear();
} // namespace TraceLog
