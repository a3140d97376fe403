/*
 * Builds dialogs from resource templates out of Qt widgets and offers access to their controls by
 * numeric id. Build creates the widgets once, records them in m_controls and connects their
 * signals to Fire, which looks up the handler registered for the id. Create prepares a modeless
 * dialog and DoModal runs a modal one; m_modal, set by either, decides whether closing ends the
 * dialog with a result or just hides it. Many setters may be called from a worker thread, in which
 * case they post themselves to the user-interface thread. In scripted mode DoModal shows nothing
 * and lets queued functions answer in the user's place.
 */
#include "platform/Dialog.h"

#include "platform/ModalWindows.h"
#include "platform/Services.h"
#include "platform/CommandIds.h"
#include "platform/ResourceProvider.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextOption>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>

#include <algorithm>
#include <cstdlib>
#include <deque>

namespace {

// State of scripted mode, shared by all dialogs: the answers still waiting, first in first out,
// and the template ids of the modal dialogs asked for so far.
struct ModalScript
{
    bool scripted = false;
    std::deque<Dialog::Script> scripts;
    std::vector<int> shown;
} g_modal;

QString Text(const std::string& s) { return QString::fromStdString(s); }

// Called off the user-interface thread (the playback worker), a control update is posted
// to that thread and the caller goes on; true when it was posted.
template <typename F>
bool PostIfWorker(Dialog* d, F f)
{
    if (IsGuiThread())
        return false;
    // The dialog may be destroyed before the posted call runs; the guarded pointer is null by then
    // and the update is dropped. The functions passed in call the same setter again, which now
    // finds itself on the right thread and does the work. They must capture their arguments by
    // value, since the caller has moved on.
    QPointer<Dialog> p(d);
    PostToGuiThread([p, f] {
        if (p)
            f(p.data());
    });
    return true;
}

// The templates are laid out for a font whose letters are four horizontal dialog units wide
// on average. Dialogs take the largest size of the program's font that is no wider, so that
// the texts fit into their controls whatever font the system offers.
QFont TemplateFont()
{
    // Worked out at the first call and kept, so the application font must be set before the first
    // dialog is built.
    static const QFont font = [] {
        QFont f = QApplication::font();
        const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
        // 400 units are 640 pixels, so four units come to 6.4 pixels per letter. Measuring 400 and
        // dividing keeps the fraction that converting 4 alone would lose.
        const double wanted = Dialog::DluToPixelsX(400) / 100.0;
        int px = QFontInfo(f).pixelSize();
        // Steps down from the font's own size and stops at the first that fits; at 8 pixels the
        // search ends whatever the width.
        for (; px > 8; --px) {
            f.setPixelSize(px);
            if (QFontMetricsF(f).horizontalAdvance(letters) / letters.size() <= wanted)
                break;
        }
        f.setPixelSize(px);
        return f;
    }();
    return font;
}

} // namespace

// One horizontal unit is 1.6 pixels and one vertical unit 1.75, rounded down: 7 units across give
// 11 pixels, 10 units down give 17.
int Dialog::DluToPixelsX(int x) { return x * 8 / 5; }
int Dialog::DluToPixelsY(int y) { return y * 7 / 4; }
// Scales by 16/15 and rounds up, so that 10 pixels become 11. The vertical counterpart scales by
// 56/52, also rounding up: 13 stays exact at 14.
int Dialog::FontPixelsToPixelsX(int px) { return (px * 2 * 8 + 3 * 5 - 1) / (3 * 5); }
int Dialog::FontPixelsToPixelsY(int px) { return (px * 8 * 7 + 13 * 4 - 1) / (13 * 4); }

// Keeps just the id; the template is looked up and the controls are made in Build. Until then the
// accessors find no control.
Dialog::Dialog(int templateId, QWidget* parent) : QDialog(parent), m_templateId(templateId)
{
}

// The template is kept by pointer, not copied, so it must live at least until Build has run. With
// null, Build falls back to looking up id 0.
Dialog::Dialog(const DialogTemplate* dialogTemplate, QWidget* parent)
    : QDialog(parent), m_templateId(dialogTemplate ? dialogTemplate->id : 0), m_template(dialogTemplate)
{
}

Dialog::~Dialog() = default;

// Turns the template into widgets and sizes the window. Later calls return true at once, so a
// dialog can be opened again with its controls and their contents intact. Returns false when no
// template is found.
bool Dialog::Build()
{
    if (m_created)
        return true;
    if (!m_template)
        m_template = pl::Resources().FindDialogTemplate(m_templateId);
    if (!m_template)
        return false;
    // An empty caption shows an empty title bar: with no title at all the window system
    // would show the program's name in its place.
    setWindowTitle(m_template->caption.empty() ? QStringLiteral(" ") : Text(m_template->caption));
    QRect client(0, 0, DluToPixelsX(m_template->cx), DluToPixelsY(m_template->cy));
    QRect controls;
    // Set before the controls are made, because the combo box height below is taken from a size
    // hint that depends on the font.
    setFont(TemplateFont());
    QButtonGroup* radios = nullptr;
    for (const ControlTemplate& c : m_template->controls) {
        QWidget* w = nullptr;
        QString text = Text(c.text);
        switch (c.kind) {
        case ControlKind::Static: {
            auto* l = new QLabel(text, this);
            l->setWordWrap(true);
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            w = l;
            break;
        }
        case ControlKind::GroupBox: w = new QGroupBox(text, this); break;
        case ControlKind::PushButton:
        case ControlKind::DefPushButton: {
            auto* b = new QPushButton(text, this);
            // With auto-default on, Qt would make whichever button has the focus the default one,
            // and Enter would no longer go to the template's choice.
            b->setAutoDefault(false);
            if (c.kind == ControlKind::DefPushButton) {
                b->setDefault(true);
                m_defaultId = c.id;
            }
            w = b;
            break;
        }
        case ControlKind::CheckBox: w = new QCheckBox(text, this); break;
        case ControlKind::PushLikeCheck: {
            auto* b = new QPushButton(text, this);
            b->setCheckable(true);
            b->setAutoDefault(false);
            w = b;
            break;
        }
        case ControlKind::Radio: {
            auto* r = new QRadioButton(text, this);
            // Grouping follows template order: a radio with kCtlGroup opens a new group and the
            // radios after it join until the next such flag. All radios share this dialog as
            // parent, so without separate groups Qt would let just one of them be checked.
            if ((c.flags & kCtlGroup) || !radios) {
                radios = new QButtonGroup(this);
                m_radioGroups.push_back(radios);
            }
            radios->addButton(r);
            w = r;
            break;
        }
        case ControlKind::Edit: {
            auto* e = new QLineEdit(text, this);
            e->setReadOnly(c.flags & kCtlReadOnly);
            w = e;
            break;
        }
        case ControlKind::MultiEdit: {
            auto* e = new QPlainTextEdit(text, this);
            e->setReadOnly(c.flags & kCtlReadOnly);
            // Reports line their columns up with tabs set every 32 dialog units.
            e->setTabStopDistance(DluToPixelsX(32));
            w = e;
            break;
        }
        case ControlKind::ComboBox: {
            auto* cb = new QComboBox(this);
            for (const std::string& s : c.initData)
                cb->addItem(Text(s));
            // Qt selects the first item added to an empty combo box; this takes the selection away
            // again.
            cb->setCurrentIndex(-1);
            w = cb;
            break;
        }
        case ControlKind::ListBox: {
            auto* lb = new QListWidget(this);
            for (const std::string& s : c.initData)
                lb->addItem(Text(s));
            w = lb;
            break;
        }
        case ControlKind::Slider:
        case ControlKind::VSlider: {
            auto* s = new QSlider(c.kind == ControlKind::Slider ? Qt::Horizontal : Qt::Vertical, this);
            s->setRange(0, 100);
            w = s;
            break;
        }
        case ControlKind::Progress: w = new QProgressBar(this); break;
        case ControlKind::Frame: {
            if (text.startsWith("icon:")) {
                auto* l = new QLabel(this);
                QIcon icon = QApplication::windowIcon();
                if (icon.isNull())
                    icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
                l->setPixmap(icon.pixmap(32, 32));
                w = l;
            } else {
                auto* f = new QFrame(this);
                f->setFrameShape(QFrame::StyledPanel);
                w = f;
            }
            break;
        }
        }
        int height = DluToPixelsY(c.cy);
        // A drop-down list's template height is that of its opened list: the closed box is
        // only as tall as its selection field, so it does not cover the controls below it.
        if (c.kind == ControlKind::ComboBox)
            height = std::min(height, w->sizeHint().height());
        w->setGeometry(DluToPixelsX(c.x), DluToPixelsY(c.y), DluToPixelsX(c.cx), height);
        // Hidden controls and those without an id count too, so the window has room for a control
        // shown later.
        controls |= w->geometry();
        w->setVisible(!(c.flags & kCtlHidden));
        w->setEnabled(!(c.flags & kCtlDisabled));
        // Controls with a negative id, such as fixed labels, cannot be reached by id and raise no
        // events.
        if (c.id < 0)
            continue;
        // If an id occurs twice, the later control is the one the accessors find.
        m_controls[c.id] = w;
        int id = c.id;
        // Connected after texts, items and ranges are set, so that filling in the template runs no
        // handlers. This branch covers push buttons, check boxes and radios alike.
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            connect(b, &QAbstractButton::clicked, this, [this, id] {
                // The handler is looked up at the click, not now, so it may be registered after
                // Build. One registered for IDOK or IDCANCEL replaces the standard closing, and
                // must then close the dialog itself.
                if (id == IDOK && !m_clicked.count(id))
                    OnOK();
                else if (id == IDCANCEL && !m_clicked.count(id))
                    OnCancel();
                else
                    Fire(m_clicked, id);
            });
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            connect(e, &QLineEdit::textChanged, this, [this, id] { Fire(m_editChange, id); });
        } else if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
            connect(e, &QPlainTextEdit::textChanged, this, [this, id] { Fire(m_editChange, id); });
        } else if (auto* s = qobject_cast<QSlider*>(w)) {
            connect(s, &QSlider::valueChanged, this, [this, id] { Fire(m_sliderChange, id); });
        } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
            // The activated signal comes from the user's choice alone; setting the index in code
            // raises nothing. The list box signal below also comes when code changes the
            // selection.
            connect(cb, QOverload<int>::of(&QComboBox::activated), this, [this, id] { Fire(m_selChange, id); });
        } else if (auto* lb = qobject_cast<QListWidget*>(w)) {
            connect(lb, &QListWidget::itemSelectionChanged, this, [this, id] { Fire(m_selChange, id); });
        }
    }
    // The controls' texts and frames take more room in this layer's font than the templates'
    // dialog units allow for at the edges: the dialog grows, with a margin, to hold every
    // control whole rather than cutting the last ones off.
    if (controls.right() > client.right())
        client.setRight(controls.right() + DluToPixelsX(4));
    if (controls.bottom() > client.bottom())
        client.setBottom(controls.bottom() + DluToPixelsY(4));
    setFixedSize(client.size());
    m_created = true;
    return true;
}

// Runs the handler for the id, if there is one. The setters also call it directly where Qt would
// stay silent.
void Dialog::Fire(std::map<int, std::function<void()>>& handlers, int id)
{
    auto it = handlers.find(id);
    if (it != handlers.end()) {
        auto h = it->second;   // the handler may replace itself
        h();
    }
}

// Prepares a modeless dialog but does not show it. OnInitDialog runs at each call, even when the
// controls already exist.
bool Dialog::Create(QWidget* parent)
{
    if (parent)
        setParent(parent, windowFlags() | Qt::Dialog);
    if (!Build())
        return false;
    m_modal = false;
    setModal(false);
    OnInitDialog();
    return true;
}

// Returns the dialog's result, or -1 when there is no template. OnInitDialog runs before any
// scripted answer, so a script sees the dialog as the user would.
int Dialog::DoModal()
{
    if (!Build())
        return -1;
    m_modal = true;
    OnInitDialog();
    pl::KeepAboveToolWindows(this);
    if (g_modal.scripted) {
        g_modal.shown.push_back(m_templateId);
        // The id is recorded even when no script is left; the dialog then counts as cancelled.
        if (g_modal.scripts.empty())
            return IDCANCEL;
        // Taken off the queue before it runs, because the script may open another modal dialog,
        // which has to get the next one.
        Script s = std::move(g_modal.scripts.front());
        g_modal.scripts.pop_front();
        // The script's return value is the result; a value passed to EndDialog during the script
        // does not replace it.
        return s(*this);
    }
    // Without a user nobody could close the dialog, and exec would never return.
    if (NoUserPresent())
        return IDCANCEL;
    return exec();
}

// Brings the dialog to the front whether it is hidden, minimised or covered; clearing just the
// minimised bit keeps a maximised state.
void Dialog::ShowRestored()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void Dialog::OnOK()
{
    if (m_modal)
        EndDialog(IDOK);
    else
        hide();
}

void Dialog::OnCancel()
{
    if (m_modal)
        EndDialog(IDCANCEL);
    else
        hide();
}

// A modeless dialog has no caller waiting for a result, so the value is dropped and the window
// hidden, keeping its contents for the next showing.
void Dialog::EndDialog(int result)
{
    if (m_modal)
        done(result);
    else
        hide();
}

void Dialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        OnCancel();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // In a multi-line edit Enter is not a confirmation, so the key goes on to the base class.
        if (qobject_cast<QPlainTextEdit*>(focusWidget()))
            break;
        auto it = m_controls.find(m_defaultId);
        auto* b = it == m_controls.end() ? nullptr : qobject_cast<QAbstractButton*>(it->second);
        if (b) {
            // A disabled default button swallows Enter; OnOK must not run in its place. It runs
            // directly just when the template named no default button.
            if (b->isEnabled())
                b->click();
        } else {
            OnOK();
        }
        return;
    }
    default: break;
    }
    QDialog::keyPressEvent(event);
}

void Dialog::closeEvent(QCloseEvent* event)
{
    // OnCancel decides what closing means, so Qt must not close the window on its own after it.
    event->ignore();
    OnCancel();
}

void Dialog::hideEvent(QHideEvent* event)
{
    // Spontaneous events come from the window system, for instance on minimising; just a hide made
    // by the program records the place.
    if (isWindow() && !event->spontaneous()) {
        m_place = pos();
        m_placed = true;
    }
    QDialog::hideEvent(event);
}

void Dialog::showEvent(QShowEvent* event)
{
    // Left to itself a dialog is centred again at every showing, forgetting where the
    // user had dragged it: a window shown before goes back to its last place.
    if (isWindow() && !event->spontaneous() && m_placed)
        move(m_place);
    QDialog::showEvent(event);
}

// Returns null for an unknown id. The accessors rely on qobject_cast passing null through, so for
// them a missing control and one of the wrong type are the same: nothing happens or a default is
// returned.
QWidget* Dialog::GetDlgItem(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

// Stops are given in dialog units from the left edge. Past the last one, tabs fall back to the
// regular distance of 32 units, 51 pixels.
void Dialog::SetTabStops(int id, const std::vector<int>& stops)
{
    if (PostIfWorker(this, [id, stops](Dialog* d) { d->SetTabStops(id, stops); }))
        return;
    auto* e = qobject_cast<QPlainTextEdit*>(GetDlgItem(id));
    if (!e)
        return;
    QTextOption option = e->document()->defaultTextOption();
    QList<QTextOption::Tab> tabs;
    for (int dlu : stops)
        tabs.append(QTextOption::Tab(DluToPixelsX(dlu), QTextOption::LeftTab));
    option.setTabs(tabs);
    option.setTabStopDistance(DluToPixelsX(32));
    e->document()->setDefaultTextOption(option);
}

void Dialog::SetDlgItemText(int id, const std::string& text)
{
    if (PostIfWorker(this, [id, text](Dialog* d) { d->SetDlgItemText(id, text); }))
        return;
    QWidget* w = GetDlgItem(id);
    QString t = Text(text);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // Qt reports no change when the text is already there, but callers count on the edit
        // handler running after each set, so it is called by hand.
        if (e->text() == t)
            Fire(m_editChange, id);
        else
            e->setText(t);
    } else if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
        if (e->toPlainText() == t)
            Fire(m_editChange, id);
        else
            e->setPlainText(t);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(t);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(t);
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        g->setTitle(t);
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        // Selects the item with this text; if there is none the index is -1 and the selection is
        // cleared.
        cb->setCurrentIndex(cb->findText(t));
    }
}

// Returns an empty string for an unknown id and for kinds not tested here, group boxes included.
std::string Dialog::GetDlgItemText(int id) const
{
    QWidget* w = GetDlgItem(id);
    QString t;
    if (auto* e = qobject_cast<QLineEdit*>(w))
        t = e->text();
    else if (auto* e = qobject_cast<QPlainTextEdit*>(w))
        t = e->toPlainText();
    else if (auto* l = qobject_cast<QLabel*>(w))
        t = l->text();
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        t = b->text();
    else if (auto* cb = qobject_cast<QComboBox*>(w))
        t = cb->currentText();
    return t.toStdString();
}

void Dialog::SetDlgItemInt(int id, int value) { SetDlgItemText(id, std::to_string(value)); }

// Reads the leading number, so "12 ms" gives 12; empty or non-numeric text gives 0.
int Dialog::GetDlgItemInt(int id) const { return std::atoi(GetDlgItemText(id).c_str()); }

void Dialog::CheckDlgButton(int id, int state)
{
    if (PostIfWorker(this, [id, state](Dialog* d) { d->CheckDlgButton(id, state); }))
        return;
    if (auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(id))) {
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for
        // the moment of the change. Afterwards the group has no button checked.
        if (state == 0 && b->group() && b->isChecked()) {
            // Unchecking a radio of an exclusive group.
            b->group()->setExclusive(false);
            b->setChecked(false);
            b->group()->setExclusive(true);
        } else {
            b->setChecked(state != 0);
        }
    }
}

int Dialog::IsDlgButtonChecked(int id) const
{
    auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(id));
    return b && b->isChecked() ? 1 : 0;
}

// Covers the ids from firstId to lastId inclusive and skips gaps. The others are unchecked one by
// one, so it also works when the buttons do not share a group.
void Dialog::CheckRadioButton(int firstId, int lastId, int checkId)
{
    for (int id = firstId; id <= lastId; ++id)
        if (GetDlgItem(id) && id != checkId)
            CheckDlgButton(id, 0);
    CheckDlgButton(checkId, 1);
}

void Dialog::EnableDlgItem(int id, bool enable)
{
    if (PostIfWorker(this, [id, enable](Dialog* d) { d->EnableDlgItem(id, enable); }))
        return;
    if (QWidget* w = GetDlgItem(id))
        w->setEnabled(enable);
}

void Dialog::ShowDlgItem(int id, bool show)
{
    if (PostIfWorker(this, [id, show](Dialog* d) { d->ShowDlgItem(id, show); }))
        return;
    if (QWidget* w = GetDlgItem(id))
        w->setVisible(show);
}

void Dialog::SetSliderRange(int id, int minimum, int maximum)
{
    if (PostIfWorker(this, [=](Dialog* d) { d->SetSliderRange(id, minimum, maximum); }))
        return;
    // Qt moves the current value into the new range, which can run the slider handler.
    if (auto* s = qobject_cast<QSlider*>(GetDlgItem(id)))
        s->setRange(minimum, maximum);
}

void Dialog::SetSliderPos(int id, int pos)
{
    if (PostIfWorker(this, [id, pos](Dialog* d) { d->SetSliderPos(id, pos); }))
        return;
    if (auto* s = qobject_cast<QSlider*>(GetDlgItem(id))) {
        // Compares with the value the slider would really take. At 100 in a range of 0 to 100, a
        // request for 150 changes nothing and Qt sends no signal, so the handler is called by
        // hand.
        if (s->value() == std::max(s->minimum(), std::min(s->maximum(), pos)))
            Fire(m_sliderChange, id);
        else
            s->setValue(pos);
    }
}

int Dialog::GetSliderPos(int id) const
{
    auto* s = qobject_cast<QSlider*>(GetDlgItem(id));
    return s ? s->value() : 0;
}

// Returns the zero-based index, or -1 when nothing is selected or the id is not a list of either
// kind.
int Dialog::GetComboSel(int id) const
{
    if (auto* cb = qobject_cast<QComboBox*>(GetDlgItem(id)))
        return cb->currentIndex();
    if (auto* lb = qobject_cast<QListWidget*>(GetDlgItem(id)))
        return lb->currentRow();
    return -1;
}

// An index of -1 clears the selection. The selection handler runs for a list box whose selection
// changes, but not for a combo box.
void Dialog::SetComboSel(int id, int index)
{
    if (PostIfWorker(this, [id, index](Dialog* d) { d->SetComboSel(id, index); }))
        return;
    if (auto* cb = qobject_cast<QComboBox*>(GetDlgItem(id)))
        cb->setCurrentIndex(index);
    else if (auto* lb = qobject_cast<QListWidget*>(GetDlgItem(id)))
        lb->setCurrentRow(index);
}

std::string Dialog::GetComboText(int id) const
{
    if (auto* cb = qobject_cast<QComboBox*>(GetDlgItem(id)))
        return cb->currentText().toStdString();
    if (auto* lb = qobject_cast<QListWidget*>(GetDlgItem(id)))
        return lb->currentItem() ? lb->currentItem()->text().toStdString() : std::string();
    return std::string();
}

void Dialog::AddComboString(int id, const std::string& text)
{
    // The first item added to an empty combo box becomes the current one, so call SetComboSel
    // afterwards if none should be selected.
    if (auto* cb = qobject_cast<QComboBox*>(GetDlgItem(id)))
        cb->addItem(Text(text));
    else if (auto* lb = qobject_cast<QListWidget*>(GetDlgItem(id)))
        lb->addItem(Text(text));
}

void Dialog::ResetCombo(int id)
{
    if (auto* cb = qobject_cast<QComboBox*>(GetDlgItem(id)))
        cb->clear();
    else if (auto* lb = qobject_cast<QListWidget*>(GetDlgItem(id)))
        lb->clear();
}

// A second registration for the same id replaces the first. The id is not checked, so handlers can
// be registered before the controls exist.
void Dialog::OnClicked(int id, std::function<void()> handler) { m_clicked[id] = std::move(handler); }
void Dialog::OnEditChange(int id, std::function<void()> handler) { m_editChange[id] = std::move(handler); }
void Dialog::OnSliderChange(int id, std::function<void()> handler) { m_sliderChange[id] = std::move(handler); }
void Dialog::OnSelChange(int id, std::function<void()> handler) { m_selChange[id] = std::move(handler); }

// Switching either way drops scripts still queued and the list of shown ids, so scripts have to be
// queued after this call.
void Dialog::SetScripted(bool scripted)
{
    g_modal.scripted = scripted;
    g_modal.scripts.clear();
    g_modal.shown.clear();
}

void Dialog::QueueScript(Script script) { g_modal.scripts.push_back(std::move(script)); }

// Refers to the live list, which grows with each scripted DoModal and is emptied by SetScripted;
// copy it to keep it.
const std::vector<int>& Dialog::ShownModal() { return g_modal.shown; }
