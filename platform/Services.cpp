// Modal services over Qt, with their scripted mode.
#include "platform/Services.h"

#include "platform/CommandIds.h"
#include "platform/ModalWindows.h"
#include "platform/ResourceProvider.h"

#include <QApplication>
#include <QGuiApplication>
#include <QColorDialog>
#include <QFileInfo>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>
#include <QUrl>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace {

// Runs f on the GUI thread and returns its result; a caller on another thread waits.
template <typename F>
auto OnGuiThread(F f) -> decltype(f())
{
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking call queued to the caller's own thread would deadlock, so f runs directly there.
    // With no application object there is no event loop to post to, and f runs on the caller as
    // well.
    if (!app || QThread::currentThread() == app->thread())
        return f();
    // The result type must be default-constructible and assignable; an f that returns void does
    // not fit.
    decltype(f()) result{};
    // Capturing f and result by reference holds only because this call returns after the GUI
    // thread has run the lambda.
    QMetaObject::invokeMethod(app, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

// Null when no window of the program is active; the dialog then has no parent. It asks about
// widgets, so it is called from code that already runs on the GUI thread.
QWidget* DialogParent()
{
    QWidget* w = QApplication::activeWindow();
    return w;
}

struct MsgState
{
    std::mutex lock;
    bool scripted = false;
    std::deque<int> answers;
    std::vector<ShownMessage> shown;
} g_msg;

struct FileState
{
    std::mutex lock;
    bool scripted = false;
    std::deque<std::string> answers;
    std::vector<FileDialogRequest> shown;
} g_file;

struct DesktopState
{
    std::mutex lock;
    bool scripted = false;
    std::deque<bool> answers;
    std::vector<std::string> opened;
} g_desktop;

struct ColourState
{
    std::mutex lock;
    bool scripted = false;
    std::deque<std::pair<bool, uint32_t>> answers;
    int shown = 0;
} g_colour;

struct TraceState
{
    std::mutex lock;
    std::vector<std::string> lines;
} g_trace;

// Drops the icon bits before comparing: MB_YESNO | MB_ICONQUESTION is 0x24, and 0x24 & 0xF is 4,
// which gives MSG_YES. MB_OKCANCEL falls to the default and gives MSG_OK.
int DefaultAnswer(unsigned flags)
{
    switch (flags & 0xF) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return MSG_YES;
    default:
        return MSG_OK;
    }
}

int ShowQtBox(const std::string& text, unsigned flags, const std::string& caption)
{
    QMessageBox box(DialogParent());
    box.setWindowTitle(QString::fromStdString(caption.empty() ? pl::Resources().LoadResString(IDS_APP_TITLE) : caption));
    box.setText(QString::fromStdString(text));
    // The icon is a number in the second hex digit, not a set of bits: MB_ICONWARNING (0x30)
    // equals the error and question values combined. The whole digit must be compared, since
    // testing single bits would confuse them.
    switch (flags & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    switch (flags & 0xF) {
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MB_YESNOCANCEL:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    // Has to come before exec, which does not return until the box is closed.
    pl::KeepAboveToolWindows(&box);
    switch (box.exec()) {
    case QMessageBox::Cancel: return MSG_CANCEL;
    case QMessageBox::Yes: return MSG_YES;
    case QMessageBox::No: return MSG_NO;
    default: return MSG_OK;
    }
}

} // namespace

// ---- MsgBox ------------------------------------------------------------------------------

int MsgBox::Show(const std::string& text, unsigned flags, const std::string& caption)
{
    {
        // The lock is held for this block only. A real box runs an event loop, and code reached
        // from that loop may call Show again, which would deadlock if the mutex were still held.
        std::lock_guard<std::mutex> g(g_msg.lock);
        if (g_msg.scripted) {
            g_msg.shown.push_back(ShownMessage{text, caption, flags});
            if (g_msg.answers.empty())
                return DefaultAnswer(flags);
            int a = g_msg.answers.front();
            g_msg.answers.pop_front();
            return a;
        }
    }
    if (NoUserPresent()) {
        // The text goes through "%s" so that percent signs in it are printed and not read as
        // conversions.
        std::fprintf(stderr, "%s\n", text.c_str());
        return DefaultAnswer(flags);
    }
    // A box with only OK, raised off the user-interface thread, does not hold its caller:
    // the worker goes on (and can be stopped) while the box waits for the user.
    if (!IsGuiThread() && (flags & 0xF) == MB_OK) {
        // Text and caption are captured by value: the caller goes on at once, and its strings may
        // be gone before the box opens.
        PostToGuiThread([text, flags, caption] { ShowQtBox(text, flags, caption); });
        return MSG_OK;
    }
    // Boxes with a choice come this way from a worker too, which then waits, because the caller
    // needs the user's answer.
    return OnGuiThread([&] { return ShowQtBox(text, flags, caption); });
}

int MsgBox::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    return Show(text, MB_OK);
}

std::function<void(const std::string&)> MsgBox::Sink()
{
    return [](const std::string& text) { MsgBox::Show(text, MB_OK); };
}

// Clears the queue and the record whichever way the mode is switched, so nothing carries over from
// one test to the next. Answers must therefore be queued after this call, not before it.
void MsgBox::SetScripted(bool scripted)
{
    std::lock_guard<std::mutex> g(g_msg.lock);
    g_msg.scripted = scripted;
    g_msg.answers.clear();
    g_msg.shown.clear();
}

bool MsgBox::IsScripted()
{
    std::lock_guard<std::mutex> g(g_msg.lock);
    return g_msg.scripted;
}

void MsgBox::QueueAnswer(int answer)
{
    std::lock_guard<std::mutex> g(g_msg.lock);
    g_msg.answers.push_back(answer);
}

const std::vector<ShownMessage>& MsgBox::Shown() { return g_msg.shown; }

void MsgBox::ClearShown()
{
    std::lock_guard<std::mutex> g(g_msg.lock);
    g_msg.shown.clear();
}

// ---- FileDialog --------------------------------------------------------------------------

bool FileDialog::Run(const FileDialogRequest& request, std::string& path)
{
    {
        std::lock_guard<std::mutex> g(g_file.lock);
        if (g_file.scripted) {
            g_file.shown.push_back(request);
            if (g_file.answers.empty())
                return false;
            std::string a = g_file.answers.front();
            g_file.answers.pop_front();
            if (a.empty())
                return false;
            // The path is written only on success, here and after the real dialog, so a caller
            // that gets false keeps the value it passed in.
            path = a;
            return true;
        }
    }
    if (NoUserPresent()) {
        std::fprintf(stderr, "file dialog not shown: no user\n");
        return false;
    }
    // The dialog is created, run and destroyed inside the lambda, because widgets belong to the
    // GUI thread. Only a string comes back, and an empty one means the user cancelled.
    QString chosen = OnGuiThread([&] {
        QString filter = QString::fromStdString(FileDialog::FilterText(request.filter));
        QString start = QString::fromStdString(request.fileName);
        QFileDialog dialog(DialogParent(), QString(), start, filter);
        dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        // ExistingFile accepts only a file that is already there; AnyFile lets the user type a new
        // name for saving.
        dialog.setFileMode(request.open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        // A dialog of the desktop's own is out of reach of the window order kept here.
        if (pl::ToolWindowOnTop())
            dialog.setOption(QFileDialog::DontUseNativeDialog);
        pl::KeepAboveToolWindows(&dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        QString p = dialog.selectedFiles().first();
        // Completes a saved name that has no suffix: with the default extension "txt", "notes"
        // becomes "notes.txt", while "notes.dat" stays as it is. The default extension is given
        // without its dot, which is added here.
        if (!request.open && !p.isEmpty() && !request.defaultExtension.empty() && QFileInfo(p).suffix().isEmpty())
            p += "." + QString::fromStdString(request.defaultExtension);
        return p;
    });
    if (chosen.isEmpty())
        return false;
    path = chosen.toStdString();
    return true;
}

// Splits the text at each bar and reads the parts in pairs of description and patterns. "Text
// (*.txt)|*.txt|All Files (*.*)|*.*||" gives six parts: two pairs, then two empty parts from the
// closing bars, which end the loop. An empty filter gives one empty part, so the loop never runs
// and the result is empty.
std::string FileDialog::FilterText(const std::string& filter)
{
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        // The description often names its patterns already: those in brackets are replaced
        // by the ones applied, so that they show once.
        QString description = parts[i].trimmed();
        // The bracket must not be the first character: a description such as "(*.txt)" is kept
        // whole, since cutting it would leave nothing to show.
        if (description.endsWith(')') && description.lastIndexOf('(') > 0)
            description = description.left(description.lastIndexOf('(')).trimmed();
        QString patterns = parts[i + 1];
        // Qt separates patterns by spaces, so "*.bmp;*.png" becomes "*.bmp *.png". "*.*" would
        // match only names that contain a dot, so it is widened to "*" to show files without an
        // extension too.
        patterns.replace(';', ' ');
        patterns.replace("*.*", "*");
        out << description + " (" + patterns + ")";
    }
    return out.join(";;").toStdString();
}

bool FileDialog::GetOpenPath(std::string& path, const std::string& filter)
{
    FileDialogRequest r;
    r.open = true;
    r.filter = filter;
    return Run(r, path);
}

bool FileDialog::GetSavePath(std::string& path, const std::string& filter,
                             const std::string& defaultExtension, const std::string& fileName)
{
    FileDialogRequest r;
    r.open = false;
    r.filter = filter;
    r.defaultExtension = defaultExtension;
    r.fileName = fileName;
    return Run(r, path);
}

void FileDialog::SetScripted(bool scripted)
{
    std::lock_guard<std::mutex> g(g_file.lock);
    g_file.scripted = scripted;
    g_file.answers.clear();
    g_file.shown.clear();
}

void FileDialog::QueueAnswer(const std::string& path)
{
    std::lock_guard<std::mutex> g(g_file.lock);
    g_file.answers.push_back(path);
}

const std::vector<FileDialogRequest>& FileDialog::Shown() { return g_file.shown; }

// ---- ColorDialog -------------------------------------------------------------------------

bool ColorDialog::Choose(uint32_t& colour)
{
    {
        std::lock_guard<std::mutex> g(g_colour.lock);
        if (g_colour.scripted) {
            ++g_colour.shown;
            if (g_colour.answers.empty())
                return false;
            auto a = g_colour.answers.front();
            g_colour.answers.pop_front();
            // A scripted cancel leaves the caller's colour alone, just as cancelling the real
            // dialog does.
            if (a.first)
                colour = a.second;
            return a.first;
        }
    }
    if (NoUserPresent())
        return false;
    // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255. The packing
    // after the dialog must use the same order.
    QColor start(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
    QColor c = OnGuiThread([&] {
        QColorDialog dialog(start, DialogParent());
        if (pl::ToolWindowOnTop())
            dialog.setOption(QColorDialog::DontUseNativeDialog);
        pl::KeepAboveToolWindows(&dialog);
        // A default-made QColor is invalid, which serves as the sign for cancelled; black would
        // not do, as it can be chosen.
        return dialog.exec() == QDialog::Accepted ? dialog.selectedColor() : QColor();
    });
    if (!c.isValid())
        return false;
    colour = uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
    return true;
}

void ColorDialog::SetScripted(bool scripted)
{
    std::lock_guard<std::mutex> g(g_colour.lock);
    g_colour.scripted = scripted;
    g_colour.answers.clear();
    g_colour.shown = 0;
}

void ColorDialog::QueueAnswer(bool ok, uint32_t colour)
{
    std::lock_guard<std::mutex> g(g_colour.lock);
    g_colour.answers.emplace_back(ok, colour);
}

int ColorDialog::ShownCount() { return g_colour.shown; }

// ---- the user-interface thread -----------------------------------------------------------

bool NoUserPresent()
{
    // The cast gives null both when there is no application object and when it is not a widget
    // application, so a console program counts as having no user.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    return QGuiApplication::platformName() == "offscreen" || QGuiApplication::platformName() == "minimal";
}

bool IsGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object each thread counts as the GUI thread. PostToGuiThread then runs
    // its function directly and never posts to a null object.
    return !app || QThread::currentThread() == app->thread();
}

void PostToGuiThread(std::function<void()> f)
{
    if (IsGuiThread()) {
        f();
        return;
    }
    // The function runs later, when the event loop reaches it, so it must own what it uses:
    // references to the caller's locals may be dead by then. OnGuiThread differs, since it waits.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}

// ---- Desktop -----------------------------------------------------------------------------

bool Desktop::OpenFile(const std::string& path)
{
    {
        std::lock_guard<std::mutex> g(g_desktop.lock);
        if (g_desktop.scripted) {
            g_desktop.opened.push_back(path);
            // An empty queue means success here, unlike the file and colour dialogs, where it
            // means cancelled.
            if (g_desktop.answers.empty())
                return true;
            bool a = g_desktop.answers.front();
            g_desktop.answers.pop_front();
            return a;
        }
    }
    if (NoUserPresent())
        return false;
    // Building the URL with fromLocalFile keeps characters such as '#' or '%' in a file name from
    // being read as URL syntax.
    return OnGuiThread(
        [&] { return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path))); });
}

void Desktop::SetScripted(bool scripted)
{
    std::lock_guard<std::mutex> g(g_desktop.lock);
    g_desktop.scripted = scripted;
    g_desktop.answers.clear();
    g_desktop.opened.clear();
}

void Desktop::QueueAnswer(bool ok)
{
    std::lock_guard<std::mutex> g(g_desktop.lock);
    g_desktop.answers.push_back(ok);
}

const std::vector<std::string>& Desktop::Opened() { return g_desktop.opened; }

// ---- Trace -------------------------------------------------------------------------------

void Trace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    // Taken after formatting, so other threads do not wait for that work, and held during the
    // output, so that lines reach the log and stderr in the same order.
    std::lock_guard<std::mutex> g(g_trace.lock);
    g_trace.lines.push_back(text);
    // Only the presence of the variable counts: setting it to 0 turns the output on too.
    if (std::getenv("QUENDIL_TRACE"))
        std::fputs(text.c_str(), stderr);
}

const std::vector<std::string>& TraceLog::Lines() { return g_trace.lines; }

void TraceLog::Clear()
{
    std::lock_guard<std::mutex> g(g_trace.lock);
    g_trace.lines.clear();
}
