// Dialogs built from template tables (found through the installed ResourceProvider): controls
// are addressed by their numeric ids. Notifications: OnClicked (buttons and check boxes, user
// clicks only), OnEditChange (every change of an edit's text, also by the program, and also
// when the program sets the same text again), OnSliderChange (every position change, also by
// the program; SetSliderPos notifies even when the position stays), OnSelChange (user choice
// in a combo or list box).  Modeless: Create(parent) builds the window hidden; ShowRestored()
// shows it. OnOK and OnCancel (Enter, Esc, the close box) hide a modeless dialog and end a
// modal one; dialogs override them. Enter presses the template's default push button when
// there is one. Control setters called off the user-interface thread (the playback worker) are
// posted to it and return at once; getters belong to the user-interface thread. Modal:
// DoModal(); in scripted mode (tests) it builds the dialog, runs the queued script on it and
// returns that script's answer without blocking. A window hidden and shown again comes back
// where it was (the user may have moved it), not centred afresh.
#pragma once

#include <QDialog>

#include <functional>
#include <map>
#include <string>
#include <vector>

struct DialogTemplate;
class QButtonGroup;

class Dialog : public QDialog
{
    Q_OBJECT
public:
    explicit Dialog(int templateId, QWidget* parent = nullptr);
    // A dialog on a template table that is not in the resources (the caller keeps it alive).
    explicit Dialog(const DialogTemplate* dialogTemplate, QWidget* parent = nullptr);
    ~Dialog() override;

    bool Create(QWidget* parent = nullptr);   // modeless window, hidden; false: no template
    int DoModal();                             // IDOK, IDCANCEL or the EndDialog value
    bool IsCreated() const { return m_created; }
    int TemplateId() const { return m_templateId; }
    void ShowRestored();                       // show, restore, raise and activate

    virtual bool OnInitDialog() { return true; }
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int result);
    bool IsModal() const { return m_modal; }

    // Controls.
    QWidget* GetDlgItem(int id) const;
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    void SetDlgItemInt(int id, int value);
    int GetDlgItemInt(int id) const;
    void CheckDlgButton(int id, int state);    // 0 or 1
    int IsDlgButtonChecked(int id) const;
    void CheckRadioButton(int firstId, int lastId, int checkId);
    void EnableDlgItem(int id, bool enable);
    void ShowDlgItem(int id, bool show);
    // Tab stops of a multi-line edit: positions from its left edge in dialog units, rising;
    // past the last one the stops go on every 32 dialog units.
    void SetTabStops(int id, const std::vector<int>& stops);
    void SetSliderRange(int id, int minimum, int maximum);
    void SetSliderPos(int id, int pos);
    int GetSliderPos(int id) const;
    int GetComboSel(int id) const;             // -1: none
    void SetComboSel(int id, int index);
    std::string GetComboText(int id) const;
    void AddComboString(int id, const std::string& text);
    void ResetCombo(int id);

    // Notifications.
    void OnClicked(int id, std::function<void()> handler);
    void OnEditChange(int id, std::function<void()> handler);
    void OnSliderChange(int id, std::function<void()> handler);
    void OnSelChange(int id, std::function<void()> handler);

    // Scripted modal dialogs (tests): the script gets the built dialog and returns the answer.
    using Script = std::function<int(Dialog&)>;
    static void SetScripted(bool scripted);
    static void QueueScript(Script script);
    static const std::vector<int>& ShownModal();   // template ids, in order

    // Dialog units to pixels, as the templates are laid out.
    static int DluToPixelsX(int x);
    static int DluToPixelsY(int y);
    // A distance that a window lays out in pixels of the dialog font the templates were made
    // for (1.5 pixels per dialog unit across, 1.625 down), in this layer's pixels: windows
    // placed beside template controls keep the room those controls had.
    static int FontPixelsToPixelsX(int px);
    static int FontPixelsToPixelsY(int px);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool Build();
    void Fire(std::map<int, std::function<void()>>& handlers, int id);

    int m_templateId;
    const DialogTemplate* m_template = nullptr;
    bool m_created = false;
    bool m_modal = false;
    int m_defaultId = -1;
    // Where the window was when last hidden: it is shown there again.
    bool m_placed = false;
    QPoint m_place;
    std::map<int, QWidget*> m_controls;
    std::vector<QButtonGroup*> m_radioGroups;
    std::map<int, std::function<void()>> m_clicked, m_editChange, m_sliderChange, m_selChange;
};
