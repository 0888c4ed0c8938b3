// Dialogs built in code from a template (dialog id; each control's kind,
// id and caption), value exchange with the controls, and the modal-run
// seam that tests script.
#pragma once

#include "Controls.h"
#include "Wnd.h"

#include <deque>
#include <map>
#include <functional>
#include <string>
#include <vector>

// One control of a template. An OleControl's caption is the class
// identifier the control is made of, as in a template's control entry; a
// dialog naming a class that is not registered cannot be made. The rectangle is in dialog units of the
// dialog's font; an empty one leaves the placement to a simple flow.
struct ControlTemplate {
    ControlKind kind = ControlKind::Static;
    int id = -1;
    std::string caption;
    CRect rect;
    unsigned style = 0;
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    CSize size; // dialog units; empty: as the controls need
    std::string fontName = "MS Sans Serif";
    int fontPointSize = 8;
    bool child = false; // a strip embedded in another window, no frame
    std::vector<ControlTemplate> controls;
};

namespace orvex::fw {
// Templates are registered by the module that owns them (its resources).
void RegisterDialogTemplate(const std::string& module, DialogTemplate tmpl);
// The template of an id: the current resource module's first, then any.
const DialogTemplate* FindDialogTemplate(int id);
// Dialog units to pixels with a template's font.
CRect DialogUnitsToPixels(const DialogTemplate& tmpl, const CRect& du);

// The text every value exchange shows when a control's text is no number.
inline constexpr const char* kParseFailureText = "Please enter a number.";
inline constexpr const char* kParseFailureCaption = "K4Q KVR";
} // namespace orvex::fw

class CDialog;

// One run of DoDataExchange: to the controls (save false) or from them.
class CDataExchange {
public:
    CDataExchange(CDialog* dialog, bool save) : m_pDlgWnd(dialog), m_bSaveAndValidate(save) {}
    // Shows the parse failure and marks the exchange failed; the control
    // gets the focus.
    void Fail(int id);
    // The same with a message of the check's own (range checks).
    void Fail(int id, const std::string& text);
    bool Failed() const { return m_failed; }

    CDialog* m_pDlgWnd;
    bool m_bSaveAndValidate;

private:
    bool m_failed = false;
};

// The exchanges. All numbers in the C locale; leading and trailing blanks
// are allowed, anything else after the number is a parse failure.
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, unsigned& value);
void DDX_Text(CDataExchange* dx, int id, long& value);
void DDX_Text(CDataExchange* dx, int id, float& value);
void DDX_Text(CDataExchange* dx, int id, double& value);
void DDX_Text(CDataExchange* dx, int id, std::string& value);
// Check box: 0, 1 or 2 (indeterminate).
void DDX_Check(CDataExchange* dx, int id, int& value);
// Radio group starting at id: index of the checked button, -1 for none.
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_CBString(CDataExchange* dx, int id, std::string& value);
// Binds a member control to the template's control.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CDialog : public CWnd {
public:
    explicit CDialog(int templateId = 0, CWnd* parent = nullptr);
    ~CDialog() override;

    // A template of its own instead of a registered one.
    void SetTemplate(DialogTemplate tmpl);
    int GetTemplateId() const { return m_templateId; }

    // Modeless (or child, as the template says) under parent.
    virtual BOOL Create(int templateId, CWnd* parent = nullptr);
    // Runs the dialog modally: IDOK, IDCANCEL or what EndDialog was given;
    // -1 when it could not be made.
    virtual intptr_t DoModal();
    void EndDialog(int result);
    bool IsModal() const { return m_modal; }

    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* dx);

    bool OnNotify(int code, int id, NMHDR* header = nullptr) override;

    // The result a modal run ended with.
    int GetResult() const { return m_result; }

protected:
    QWidget* CreateWidget(QWidget* parent) override;

private:
    bool Build(CWnd* parent);

    int m_templateId;
    CWnd* m_parentAtConstruction;
    DialogTemplate m_template;
    bool m_haveTemplate = false;
    bool m_modal = false;
    bool m_ended = false;
    int m_result = IDCANCEL;
};

namespace orvex::fw {

// The modal seam. Without a runner DoModal runs the dialog's event loop;
// tests install a ScriptedModals that answers each dialog from a script.
class IModalRunner {
public:
    virtual ~IModalRunner() = default;
    // Runs dialog (already built and initialised, shown) and answers its
    // result; the dialog's widget is a QDialog.
    virtual int Run(CDialog& dialog) = 0;
};
IModalRunner* SetModalRunner(IModalRunner* runner);
IModalRunner* ModalRunner();

// Ends every open pop-up and modal dialog (message boxes and file dialogs
// too) as Cancel or Escape would; forced, a dialog that stays open after
// its Cancel (one that asks first) is ended as cancelled all the same.
void EndModalDialogs(bool force);
// Runs fn once no modal dialog, message box or pop-up is open and the
// program is back in its outermost event loop: what fn destroys (a window,
// a document) is then no longer in use further up the stack. The dialogs
// open meanwhile are waited for, or ended first as Cancel would end them.
// Never at once: the caller's own event is done first.
enum class OpenDialogs { Wait, End };
void RunWhenUnwound(std::function<void()> fn, OpenDialogs open = OpenDialogs::End);
// Whether that is so now.
bool IsUnwound();

// Scripts per dialog template id, run inside the dialog's real event loop.
// A script drives the widgets (QTest) and ends the dialog (OK, Cancel or
// EndDialog); a nested dialog opened by the script takes the next script
// queued for its id. A dialog with no script left, a script that returns
// with the dialog still open, and a dialog still open when the watchdog
// runs out are failures: reported to onFailure, and the dialog ends with
// IDCANCEL.
class ScriptedModals : public IModalRunner {
public:
    using Script = std::function<void(CDialog&)>;

    ScriptedModals();
    ~ScriptedModals() override;
    ScriptedModals(const ScriptedModals&) = delete;
    ScriptedModals& operator=(const ScriptedModals&) = delete;

    void Add(int dialogId, Script script);
    int Run(CDialog& dialog) override;

    // Dialog ids in the order they were run.
    const std::vector<int>& Ran() const { return m_ran; }
    int Pending() const;

    std::function<void(const std::string&)> onFailure;
    int watchdogMs = 10000;

private:
    void Fail(const std::string& what);

    std::map<int, std::deque<Script>> m_scripts;
    std::vector<int> m_ran;
    IModalRunner* m_previous;
};

} // namespace orvex::fw
