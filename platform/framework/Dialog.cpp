/*
 * Turns dialog templates into Qt widgets, runs them modally or modelessly, and moves values
 * between controls and variables. Build finds the template and creates the widget with a wrapper
 * for each control; DoModal or Create then calls OnInitDialog, whose UpdateData(FALSE) fills the
 * controls. Enter, Escape and the close box reach OnNotify as IDOK or IDCANCEL, and OnOK or
 * OnCancel lead on to EndDialog. A global runner can stand in for QDialog::exec, which is how
 * ScriptedModals drives dialogs. RunWhenUnwound cancels open dialogs step by step until a callback
 * can run outside their event loops.
 */
#include "Dialog.h"
#include "CommandRouting.h"
#include "Dispatch.h"
#include "ModuleScope.h"
#include "WndImpl.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimer>

#include <charconv>
#include <cstring>

namespace {

// Templates by module name, then by dialog id. The map is a local static, built on first use, so
// registering from another file's static initialiser works whatever the initialisation order.
std::map<std::string, std::map<int, DialogTemplate>>& Templates()
{
    static std::map<std::string, std::map<int, DialogTemplate>> templates;
    return templates;
}

// Not owned. While it is null, DoModal runs the dialog with QDialog::exec.
orvex::fw::IModalRunner* g_runner = nullptr;

// The dialog's widget: Enter, Escape and the close box become the commands
// IDOK and IDCANCEL, which the dialog's table (or OnOK/OnCancel) handles.
class DialogWidget : public QDialog {
public:
    DialogWidget(QWidget* parent, bool child) : QDialog(parent, child ? Qt::Widget : Qt::Dialog)
    {
        // QDialog turns a plain widget type into a window of its own; a
        // child dialog must stay inside its parent's window.
        if (child && parent)
            setWindowFlags(Qt::Widget);
    }
    // Set by Build once the window has its handle. Command looks the window up by handle each time
    // instead of holding a pointer to it.
    HWND owner = nullptr;

protected:
    // Qt passes a key on to the dialog when the focused child has not accepted it. Other keys go
    // straight to QWidget, past QDialog's own key handling.
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            if (auto* p = qobject_cast<QPlainTextEdit*>(focusWidget()); p && !p->isReadOnly())
                return QDialog::keyPressEvent(e);
            Command(IDOK);
            return;
        }
        if (e->key() == Qt::Key_Escape) {
            Command(IDCANCEL);
            return;
        }
        QWidget::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override
    {
        // Ignoring the event keeps the window open, so the IDCANCEL handler decides: an OnCancel
        // override that doesn't end the dialog leaves it on screen.
        e->ignore();
        Command(IDCANCEL);
    }
    // QDialog's own accept and reject become commands too, so EndDialog must finish through
    // done(), which is not overridden. Calling accept or reject there would lead back into OnOK or
    // OnCancel.
    void accept() override { Command(IDOK); }
    void reject() override { Command(IDCANCEL); }

private:
    void Command(int id)
    {
        if (CWnd* w = CWnd::FromHandle(owner))
            w->OnNotify(BN_CLICKED, id);
    }
};

std::string Trimmed(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Succeeds only if the whole trimmed text is one number in T's range; otherwise out keeps its
// value. from_chars takes no leading plus, so that is removed first: "+12" gives 12, while "12a",
// an empty text, an overflow, or "-1" for an unsigned T fail.
template <class T>
bool ParseWhole(const std::string& text, T& out)
{
    std::string t = Trimmed(text);
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    T v{};
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        return false;
    out = v;
    return true;
}

template <class T>
std::string FormatFloat(T v, int digits)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

CWnd* Item(CDataExchange* dx, int id) { return dx->m_pDlgWnd ? dx->m_pDlgWnd->GetDlgItem(id) : nullptr; }

// Saving goes from control to variable, otherwise from variable to control. A missing control is
// skipped. After a failure the remaining exchanges do nothing, so their variables keep their old
// values, but those exchanged earlier are already stored.
template <class T>
void ExchangeWhole(CDataExchange* dx, int id, T& value)
{
    CWnd* c = Item(dx, id);
    if (!c || dx->Failed())
        return;
    if (!dx->m_bSaveAndValidate) {
        c->SetWindowText(std::to_string(value));
        return;
    }
    T v{};
    if (!ParseWhole(c->GetWindowText(), v))
        return dx->Fail(id);
    value = v;
}

template <class T>
void ExchangeFloat(CDataExchange* dx, int id, T& value, int digits)
{
    CWnd* c = Item(dx, id);
    if (!c || dx->Failed())
        return;
    if (!dx->m_bSaveAndValidate) {
        c->SetWindowText(FormatFloat(value, digits));
        return;
    }
    std::string t = Trimmed(c->GetWindowText());
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    // Parsed into a local first, so a text that fails leaves the caller's value alone. Exponents
    // are accepted: "1e3" reads as 1000.
    T v{};
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        return dx->Fail(id);
    value = v;
}

// The wrapper's class matters to the exchange functions: DDX_CBIndex and DDX_CBString cast the
// item to CComboBox and do nothing if it is something else.
std::unique_ptr<CWnd> WrapperFor(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Edit: return std::make_unique<CEdit>();
    case ControlKind::Button:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: return std::make_unique<CButton>();
    case ControlKind::ComboBox: return std::make_unique<CComboBox>();
    case ControlKind::ListBox: return std::make_unique<CListBox>();
    case ControlKind::TabControl: return std::make_unique<CTabCtrl>();
    case ControlKind::Slider: return std::make_unique<CSliderCtrl>();
    case ControlKind::Static:
    case ControlKind::GroupBox: return std::make_unique<CStatic>();
    case ControlKind::Custom:
    case ControlKind::OleControl: break;
    }
    return std::make_unique<CWnd>();
}

} // namespace

namespace orvex::fw {

// Registering the same module and id again replaces the earlier template.
void RegisterDialogTemplate(const std::string& module, DialogTemplate tmpl)
{
    const int id = tmpl.id;
    Templates()[module][id] = std::move(tmpl);
}

// The current resource module wins; after it, the first module in name order that has the id. So
// if two modules both define dialog 100, each gets its own while it is current. The pointer leads
// into the registry, and Build copies the template from it.
const DialogTemplate* FindDialogTemplate(int id)
{
    auto& all = Templates();
    if (auto m = all.find(CurrentResourceModule()); m != all.end())
        if (auto t = m->second.find(id); t != m->second.end())
            return &t->second;
    for (auto& [module, byId] : all)
        if (auto t = byId.find(id); t != byId.end())
            return &t->second;
    return nullptr;
}

// A horizontal unit is a quarter of the average letter width, a vertical one an eighth of the font
// height. The width of 52 letters is halved with rounding: 364 pixels give 364 / 26 = 14, then (14
// + 1) / 2 = 7, so 100 units across are 175 pixels. Each edge is scaled on its own, so controls
// that share an edge in the template still meet in pixels.
CRect DialogUnitsToPixels(const DialogTemplate& tmpl, const CRect& du)
{
    QFont font(QString::fromStdString(tmpl.fontName), tmpl.fontPointSize);
    QFontMetrics fm(font);
    const int width = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int baseX = std::max(1, (width / 26 + 1) / 2);
    const int baseY = std::max(1, fm.height());
    return CRect(MulDiv(du.left, baseX, 4), MulDiv(du.top, baseY, 8), MulDiv(du.right, baseX, 4),
                 MulDiv(du.bottom, baseY, 8));
}

// Hands back the previous runner so that the caller can restore it.
IModalRunner* SetModalRunner(IModalRunner* runner) { return std::exchange(g_runner, runner); }
IModalRunner* ModalRunner() { return g_runner; }

} // namespace orvex::fw

using namespace orvex::fw;

// ---- value exchange ---------------------------------------------------------

void CDataExchange::Fail(int id) { Fail(id, kParseFailureText); }

// Only the first failure of an exchange is reported. The flag it sets makes the later DDX calls
// return early and UpdateData answer FALSE, which keeps the dialog open in OnOK.
void CDataExchange::Fail(int id, const std::string& text)
{
    if (m_failed)
        return;
    m_failed = true;
    CWnd* c = m_pDlgWnd ? m_pDlgWnd->GetDlgItem(id) : nullptr;
    orvex::Presenter().MessageBox(m_pDlgWnd ? m_pDlgWnd->GetWidget() : nullptr, text, kParseFailureCaption,
                                  orvex::mb::OK | orvex::mb::ICONEXCLAMATION);
    // Done after the message, so that the user returns to the offending field with its text
    // selected, ready to be overtyped.
    if (c) {
        c->SetFocus();
        if (auto* e = qobject_cast<QLineEdit*>(c->GetWidget()))
            e->selectAll();
    }
}

void DDX_Text(CDataExchange* dx, int id, int& value) { ExchangeWhole(dx, id, value); }
void DDX_Text(CDataExchange* dx, int id, unsigned& value) { ExchangeWhole(dx, id, value); }
void DDX_Text(CDataExchange* dx, int id, long& value) { ExchangeWhole(dx, id, value); }
// Six digits for a float and fifteen for a double are what each type holds reliably in decimal, so
// a typed 0.1 is shown again as 0.1 and without binary rounding noise.
void DDX_Text(CDataExchange* dx, int id, float& value) { ExchangeFloat(dx, id, value, 6); }
void DDX_Text(CDataExchange* dx, int id, double& value) { ExchangeFloat(dx, id, value, 15); }

void DDX_Text(CDataExchange* dx, int id, std::string& value)
{
    CWnd* c = Item(dx, id);
    if (!c || dx->Failed())
        return;
    if (dx->m_bSaveAndValidate)
        value = c->GetWindowText();
    else
        c->SetWindowText(value);
}

// A value outside 0 to 2 is shown as unchecked.
void DDX_Check(CDataExchange* dx, int id, int& value)
{
    CWnd* c = Item(dx, id);
    if (!c || dx->Failed())
        return;
    if (dx->m_bSaveAndValidate)
        value = c->GetCheck();
    else
        c->SetCheck(value < 0 || value > 2 ? 0 : value);
}

// The value is the zero-based position of the checked button in its group, or -1 when none is
// checked: with buttons 101, 102 and 103, a checked 102 gives 1. Any other value out of range
// checks none of them.
void DDX_Radio(CDataExchange* dx, int id, int& value)
{
    CDialog* dlg = dx->m_pDlgWnd;
    if (!dlg || dx->Failed())
        return;
    // The group: the radio buttons from id up to the next group mark.
    std::vector<int> group;
    CWnd* first = dlg->GetDlgItem(id);
    if (!first)
        return;
    QWidget* parent = first->GetWidget() ? first->GetWidget()->parentWidget() : nullptr;
    if (!parent)
        return;
    // Build numbered the groups in this property. Siblings with the same number belong together,
    // in the parent's child order, which Build makes the template's order.
    const QVariant mark = first->GetWidget()->property("orvexGroup");
    for (QObject* o : parent->children())
        if (auto* r = qobject_cast<QRadioButton*>(o); r && r->property("orvexGroup") == mark)
            group.push_back(r->property("orvexId").toInt());
    if (dx->m_bSaveAndValidate) {
        value = -1;
        for (size_t i = 0; i < group.size(); ++i)
            if (dlg->IsDlgButtonChecked(group[i])) {
                value = static_cast<int>(i);
                break;
            }
    } else {
        for (size_t i = 0; i < group.size(); ++i)
            dlg->CheckDlgButton(group[i], static_cast<int>(i) == value);
    }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index)
{
    auto* c = dynamic_cast<CComboBox*>(Item(dx, id));
    if (!c || dx->Failed())
        return;
    if (dx->m_bSaveAndValidate)
        index = c->GetCurSel();
    else
        c->SetCurSel(index);
}

void DDX_CBString(CDataExchange* dx, int id, std::string& value)
{
    // A combo's text is exchanged like an edit's.
    if (dynamic_cast<CComboBox*>(Item(dx, id)))
        DDX_Text(dx, id, value);
}

// Attaches a member control to its dialog item, in either direction of exchange. Once attached it
// has a handle, so later UpdateData calls leave it alone.
void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    if (control.GetSafeHwnd() || !dx->m_pDlgWnd)
        return;
    CWnd* item = dx->m_pDlgWnd->GetDlgItem(id);
    if (item && item->GetWidget())
        control.Attach(item->GetWidget(), dx->m_pDlgWnd, id);
}

// ---- dialogs ------------------------------------------------------------------

CDialog::CDialog(int templateId, CWnd* parent) : m_templateId(templateId), m_parentAtConstruction(parent) {}

CDialog::~CDialog() = default;

// From here on Build uses this template and does not consult the registry.
void CDialog::SetTemplate(DialogTemplate tmpl)
{
    m_template = std::move(tmpl);
    m_templateId = m_template.id;
    m_haveTemplate = true;
}

// Build casts the result to DialogWidget without a check, so nothing else may be returned here.
QWidget* CDialog::CreateWidget(QWidget* parent)
{
    auto* d = new DialogWidget(parent, m_template.child);
    return d;
}

// Fails if the window already exists, no template is found, or an OleControl's class is not
// registered. These checks come before the first widget is created, so a failed Build leaves no
// half-made window behind.
bool CDialog::Build(CWnd* parent)
{
    if (GetSafeHwnd())
        return false;
    if (!m_haveTemplate) {
        const DialogTemplate* t = FindDialogTemplate(m_templateId);
        if (!t)
            return false;
        m_template = *t;
    }
    for (const ControlTemplate& c : m_template.controls)
        if (c.kind == ControlKind::OleControl && !IsControlClassRegistered(c.caption))
            return false;
    QWidget* parentWidget = parent ? parent->GetWidget() : nullptr;
    // A dialog without a parent goes on top of the active window. A child dialog does not, as it
    // would end up embedded in an unrelated window.
    if (!parentWidget && !m_template.child)
        parentWidget = QApplication::activeWindow();
    auto* w = static_cast<DialogWidget*>(CreateWidget(parentWidget));
    w->setFont(QFont(QString::fromStdString(m_template.fontName), m_template.fontPointSize));
    w->setWindowTitle(QString::fromStdString(m_template.caption));
    AdoptWidget(w, parent, m_templateId, true);
    w->owner = GetSafeHwnd();

    const int margin = DialogUnitsToPixels(m_template, CRect(0, 0, 7, 7)).right;
    // flowY is where the next control without a rectangle goes, widest the rightmost edge so far,
    // and group the number of the current radio group.
    int flowY = margin, widest = 0, group = 0;
    ControlKind previous = ControlKind::Static;
    for (const ControlTemplate& c : m_template.controls) {
        // A radio button opens a new group when it follows another kind of control or carries the
        // GROUP style. Four in a row with GROUP on the third are numbered 1, 1, 2, 2.
        if (c.kind == ControlKind::RadioButton && (previous != ControlKind::RadioButton || (c.style & ctl::GROUP)))
            ++group;
        previous = c.kind;
        QWidget* cw = c.kind == ControlKind::OleControl ? CreateControlByClass(c.caption, w) : nullptr;
        // If no widget could be created by class, an ordinary one takes its place.
        // CreateControlByClass is not given the style, so HIDDEN has to be applied here.
        if (!cw)
            cw = MakeControlWidget(c.kind, c.style, c.caption, w, GetSafeHwnd(), c.id);
        else if (c.style & ctl::HIDDEN)
            cw->setVisible(false);
        cw->setProperty("orvexId", c.id);
        if (c.kind == ControlKind::RadioButton)
            cw->setProperty("orvexGroup", group);
        if (!c.rect.IsRectEmpty()) {
            const CRect px = DialogUnitsToPixels(m_template, c.rect);
            // A combo box's template height is that of its dropped list; the
            // box itself is one line high.
            const int height = c.kind == ControlKind::ComboBox ? std::min(px.Height(), cw->sizeHint().height())
                                                              : px.Height();
            cw->setGeometry(px.left, px.top, px.Width(), height);
            widest = std::max(widest, static_cast<int>(px.right));
            // Moves the flow below the lowest placed control, so that later controls without a
            // rectangle don't cover it: with a margin of 12, a bottom edge at 40 puts the next one
            // at 46 or lower.
            flowY = std::max(flowY, static_cast<int>(px.bottom) + margin / 2);
        } else {
            const QSize hint = cw->sizeHint();
            cw->setGeometry(margin, flowY, hint.width(), hint.height());
            widest = std::max(widest, margin + hint.width());
            flowY += hint.height() + margin / 2;
        }
        auto wrapper = WrapperFor(c.kind);
        wrapper->Attach(cw, this, c.id);
        // The dialog keeps the wrapper alive; otherwise it would be destroyed at the end of this
        // pass.
        impl().ownedChildren.push_back(std::move(wrapper));
    }
    for (auto* r : w->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
        orvex::fw::UpdateRadioTabStops(r);
    // A template without a size gets a window that fits its controls plus a margin.
    if (!m_template.size.cx && !m_template.size.cy)
        w->resize(widest + margin, flowY + margin / 2);
    else {
        const CRect px = DialogUnitsToPixels(m_template, CRect(0, 0, m_template.size.cx, m_template.size.cy));
        w->resize(px.Width(), px.Height());
    }
    return true;
}

BOOL CDialog::Create(int templateId, CWnd* parent)
{
    // A template given by SetTemplate is kept if its id matches; otherwise it is dropped and Build
    // looks the id up in the registry.
    if (!m_haveTemplate || m_template.id != templateId) {
        m_templateId = templateId;
        m_haveTemplate = false;
    }
    m_modal = false;
    if (!Build(parent))
        return FALSE;
    WindowProc(WM_INITDIALOG, 0, 0);
    OnInitDialog();
    GetWidget()->show();
    return TRUE;
}

// Answers -1 when the dialog cannot be built, otherwise the value given to EndDialog. The result
// starts as IDCANCEL, so a dialog that ends any other way doesn't pass for accepted.
intptr_t CDialog::DoModal()
{
    m_modal = true;
    m_result = IDCANCEL;
    if (!Build(m_parentAtConstruction)) {
        m_modal = false;
        return -1;
    }
    auto* d = static_cast<QDialog*>(GetWidget());
    d->setModal(true);
    WindowProc(WM_INITDIALOG, 0, 0);
    OnInitDialog();
    int result = m_result;
    // OnInitDialog may have ended the dialog already.
    if (GetSafeHwnd() && !m_ended) {
        if (g_runner)
            result = g_runner->Run(*this);
        else
            result = d->exec();
    }
    // EndDialog's value takes precedence over whatever the runner or exec returned.
    if (m_ended)
        result = m_result;
    // The window must go and m_ended be cleared, or the next DoModal on this object would fail in
    // Build or skip its loop.
    DestroyWindow();
    m_modal = false;
    m_ended = false;
    return result;
}

// Result and flag are stored before done(), because DoModal reads them once its loop returns, and
// also when OnInitDialog ended the dialog before any loop began. A modeless dialog is merely
// hidden; its window still exists.
void CDialog::EndDialog(int result)
{
    m_result = result;
    m_ended = true;
    if (auto* d = qobject_cast<QDialog*>(GetWidget())) {
        if (m_modal)
            d->done(result);
        else
            d->hide();
    }
}

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate != 0);
    DoDataExchange(&dx);
    return dx.Failed() ? FALSE : TRUE;
}

// This first exchange is also where DDX_Control attaches member controls, so an override should
// call it before using them.
BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

// The message table comes first: a handler there for IDOK or IDCANCEL replaces OnOK or OnCancel.
bool CDialog::OnNotify(int code, int id, NMHDR* header)
{
    if (CWnd::OnNotify(code, id, header))
        return true;
    if (code == BN_CLICKED && id == IDOK) {
        OnOK();
        return true;
    }
    if (code == BN_CLICKED && id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

// ---- ending the open dialogs ----------------------------------------------------

namespace orvex::fw {

// Without force, dialogs are asked to cancel and may refuse, since reject() on one of ours runs
// its IDCANCEL handler. With force, EndDialog or done() ends them without asking.
void EndModalDialogs(bool force)
{
    // A pop-up that will not close is not waited for here: the caller
    // tries again.
    for (int i = 0; i < 16; ++i) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup)
            break;
        popup->close();
    }
    // Collected before any is ended, because ending one can close or delete others; the QPointers
    // turn null for those deleted.
    std::vector<QPointer<QDialog>> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->isModal())
            open.emplace_back(d);
    for (const QPointer<QDialog>& d : open) {
        if (!d || !d->isVisible())
            continue;
        auto* ours = dynamic_cast<DialogWidget*>(d.data());
        auto* dialog = ours ? dynamic_cast<CDialog*>(CWnd::FromHandle(ours->owner)) : nullptr;
        if (force) {
            if (dialog)
                dialog->EndDialog(IDCANCEL);
            else
                d->done(QDialog::Rejected);
            continue;
        }
        // A message box is answered by its escape button, the one its
        // close box would press.
        if (auto* box = qobject_cast<QMessageBox*>(d.data()); box && box->escapeButton()) {
            box->escapeButton()->click();
            continue;
        }
        d->reject();
    }
}

namespace {
// Cancel gets this many chances (a tenth of a second apart) before the
// dialogs still open are ended as cancelled without asking.
constexpr int kPoliteAttempts = 10;

// Tries again every tenth of a second until no dialog is in the way, then calls fn once. With
// OpenDialogs::End, attempts 0 to 9 ask politely and those from 10 on, about a second in, use
// force. Otherwise it just waits, with no limit.
void RunWhenUnwound(std::function<void()> fn, OpenDialogs open, int attempt)
{
    if (IsUnwound()) {
        fn();
        return;
    }
    if (open == OpenDialogs::End)
        EndModalDialogs(attempt >= kPoliteAttempts);
    // Later, from whatever loop runs then: the dialogs' loops return only
    // once this event is done.
    QTimer::singleShot(100, qApp, [fn = std::move(fn), open, attempt]() mutable {
        RunWhenUnwound(std::move(fn), open, attempt + 1);
    });
}
} // namespace

bool IsUnwound() { return InOutermostLoop() && !QApplication::activeModalWidget(); }

void RunWhenUnwound(std::function<void()> fn, OpenDialogs open)
{
    // Even the first check waits for the event loop, so fn never runs inside the caller's own
    // call.
    QTimer::singleShot(0, qApp, [fn = std::move(fn), open]() mutable { RunWhenUnwound(std::move(fn), open, 0); });
}

} // namespace orvex::fw

// ---- the scripted modal seam ---------------------------------------------------

ScriptedModals::ScriptedModals() : m_previous(SetModalRunner(this)) {}

// Restores the runner it replaced, so nested instances must be destroyed in reverse order. Scripts
// left over count as a failure, since a dialog the test expected never appeared.
ScriptedModals::~ScriptedModals()
{
    SetModalRunner(m_previous);
    if (Pending())
        Fail(std::to_string(Pending()) + " dialog script(s) never ran");
}

// Scripts for one id queue up and each serves one run, so a dialog opened twice needs two.
void ScriptedModals::Add(int dialogId, Script script) { m_scripts[dialogId].push_back(std::move(script)); }

int ScriptedModals::Pending() const
{
    int n = 0;
    for (const auto& [id, q] : m_scripts)
        n += static_cast<int>(q.size());
    return n;
}

void ScriptedModals::Fail(const std::string& what)
{
    if (onFailure)
        onFailure(what);
}

// Called by DoModal in place of exec, after OnInitDialog. A dialog without a script is reported
// and cancelled at once instead of waiting for a user.
int ScriptedModals::Run(CDialog& dialog)
{
    const int id = dialog.GetTemplateId();
    m_ran.push_back(id);
    auto& queue = m_scripts[id];
    if (queue.empty()) {
        Fail("dialog " + std::to_string(id) + " ran without a script");
        dialog.EndDialog(IDCANCEL);
        return IDCANCEL;
    }
    // Taken off the queue before it runs, so that the same dialog opened from within the script
    // gets the next one.
    Script script = std::move(queue.front());
    queue.pop_front();

    auto* d = qobject_cast<QDialog*>(dialog.GetWidget());
    const HWND h = dialog.GetSafeHwnd();
    bool ended = false;
    QObject::connect(d, &QDialog::finished, d, [&ended] { ended = true; });
    // Fires once exec's loop is running, so the script works on an open dialog. The locals
    // captured by reference stay valid because Run is still inside exec.
    QTimer::singleShot(0, d, [&, h] {
        script(dialog);
        if (!ended && CWnd::IsWindow(h)) {
            Fail("the script of dialog " + std::to_string(id) + " left it open");
            dialog.EndDialog(IDCANCEL);
        }
    });
    // Covers a script that never returns, for instance one waiting in the event loop of another
    // dialog, where the check after the script is not reached. It needs a running event loop to
    // fire.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, d, [&, h] {
        if (!ended && CWnd::IsWindow(h)) {
            Fail("dialog " + std::to_string(id) + " still open when the watchdog ran out");
            dialog.EndDialog(IDCANCEL);
        }
    });
    watchdog.start(watchdogMs);
    return d->exec();
}
