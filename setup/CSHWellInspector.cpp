// The inspector's window: controls, placement and layout, locking, the
// header controls and the buttons.
#include "CSHWellInspector.h"

#include "App.h"
#include "CSHMarkerManagerDlg.h"
#include "CSHNewDetectorDlg.h"
#include "CSHSetupDoc.h"
#include "RecordText.h"
#include "RequestIds.h"
#include "Util.h"
#include "WindowPlace.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

constexpr const char* kCaption = "Well Inspector";
constexpr const char* kLockedCaption = "Well Inspector : Plate Locked";
constexpr const char* kBoxCaption = "K4Q KVR";
constexpr int kOmitMenuItem = 4010;

// A window the inspector opened over itself: its message boxes, the
// properties dialogs, the task list.
bool IsOwnedBy(const QWidget* w, const QWidget* inspector)
{
    for (; w; w = w->parentWidget())
        if (w == inspector)
            return true;
    return false;
}

QWidget* WidgetOf(const QWindow* window)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window)
            return w;
    return nullptr;
}

class ActivationFilter : public QObject {
public:
    explicit ActivationFilter(CSHWellInspector* owner) : m_owner(owner)
    {
        // The window that had the keys last, judged while it still exists
        // (a message box is gone before the inspector hears it is active
        // again): the activation comes after this is told of the change.
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            if (window)
                m_lastWasOwn = IsOwnedBy(WidgetOf(window), m_owner->GetWidget());
        });
        // The grid keeps the focus through activations until the focus goes
        // to another control of the window.
        QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            QWidget* self = m_owner->GetWidget();
            QWidget* grid = m_owner->Grid().GetWidget();
            if (now && self && self->isAncestorOf(now) && grid && now != grid && !grid->isAncestorOf(now))
                m_owner->m_gridKeepsFocus = false;
        });
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Coming back from a window of its own (a message about a refused
        // quantity, a list), the focus stays where it was, on the cell the
        // grid shows as current; from elsewhere it goes to the sample name.
        if (e->type() == QEvent::WindowActivate && (!m_lastWasOwn || m_owner->m_gridKeepsFocus))
            m_owner->FocusOnActivation();
        return false;
    }

private:
    CSHWellInspector* m_owner;
    bool m_lastWasOwn = false;
};

DialogTemplate InspectorTemplate()
{
    DialogTemplate t;
    t.id = IDD_WELLINSPECTOR;
    t.caption = kCaption;
    t.size = CSize(342, 201);
    auto add = [&](ControlKind kind, int id, const char* text, CRect r, unsigned style = 0) {
        t.controls.push_back({kind, id, text, CRect(r.left, r.top, r.left + r.right, r.top + r.bottom), style});
    };
    add(ControlKind::Static, IDC_WI_WELLS, "Well(s):", CRect(7, 2, 328, 8));
    add(ControlKind::Static, IDC_WI_SAMPLELABEL, "&Sample Name:", CRect(7, 16, 52, 8));
    add(ControlKind::Edit, IDC_WI_SAMPLENAME, "", CRect(105, 14, 230, 14));
    add(ControlKind::Custom, IDC_WI_GRID, "", CRect(7, 34, 328, 122));
    add(ControlKind::CheckBox, IDC_WI_OMIT, "&Omit Well", CRect(7, 159, 54, 10), ctl::TRISTATE);
    add(ControlKind::Button, IDC_WI_ADDMARKER, "&Add Marker...", CRect(7, 180, 55, 14));
    add(ControlKind::Button, IDC_WI_ADDDETECTOR, "Add &Detector...", CRect(67, 180, 55, 14));
    add(ControlKind::Button, IDC_WI_REMOVE, "&Remove", CRect(127, 180, 55, 14));
    add(ControlKind::Static, IDC_WI_PASSIVELABEL, "&Passive Reference:", CRect(262, 170, 73, 8));
    add(ControlKind::ComboBox, IDC_WI_PASSIVEREF, "", CRect(262, 182, 73, 73));
    add(ControlKind::Button, IDC_WI_CLOSE, "C&lose", CRect(187, 180, 55, 14));
    return t;
}

} // namespace

CSHWellInspector::CSHWellInspector() : CDialog(IDD_WELLINSPECTOR)
{
    SetTemplate(InspectorTemplate());
    MapNotify(BN_CLICKED, IDC_WI_ADDDETECTOR, [this] { OnAddDetector(); });
    MapNotify(BN_CLICKED, IDC_WI_ADDMARKER, [this] { OnAddMarker(); });
    MapNotify(BN_CLICKED, IDC_WI_REMOVE, [this] { OnRemove(); });
    MapNotify(BN_CLICKED, IDC_WI_CLOSE, [this] { OnClose(); });
    MapNotify(BN_CLICKED, IDC_WI_OMIT, [this] { OmitSelectedWells(-1); });
    MapNotify(EN_KILLFOCUS, IDC_WI_SAMPLENAME, [this] { OnSampleNameKillFocus(); });
    MapNotify(CBN_SELENDOK, IDC_WI_PASSIVEREF, [this] { OnPassiveReferenceSelected(); });
    MapMessage(WM_SIZE, [this](WPARAM, LPARAM l) {
        if (created)
            LayoutControls(LOWORD(static_cast<uintptr_t>(l)), HIWORD(static_cast<uintptr_t>(l)));
        return LRESULT(0);
    });
}

CSHWellInspector::~CSHWellInspector()
{
    if (QWidget* w = GetWidget(); w && m_activation)
        w->removeEventFilter(m_activation.get());
    if (grid.GetSafeHwnd())
        grid.SaveColumnWidths();
    grid.owner = nullptr;
    grid.DestroyWindow();
    DestroyWindow();
}

void CSHWellInspector::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_WI_ADDDETECTOR, m_addDetector);
    DDX_Control(dx, IDC_WI_ADDMARKER, m_addMarker);
    DDX_Control(dx, IDC_WI_REMOVE, m_remove);
    DDX_Control(dx, IDC_WI_CLOSE, m_close);
    DDX_Control(dx, IDC_WI_OMIT, m_omit);
    DDX_Control(dx, IDC_WI_PASSIVELABEL, m_passiveLabel);
    DDX_Control(dx, IDC_WI_PASSIVEREF, m_passiveRef);
    DDX_Control(dx, IDC_WI_SAMPLENAME, m_sampleName);
    DDX_Control(dx, IDC_WI_SAMPLELABEL, m_sampleLabel);
    DDX_Control(dx, IDC_WI_WELLS, m_wellList);
}

bool CSHWellInspector::CreateForDocument(CSHSetupDoc* document)
{
    host = document;
    if (!host)
        return false;
    host->DoCommand(host, SH_CMD_GETDETECTORSTORE, 0, reinterpret_cast<intptr_t>(&detectorStore));
    host->DoCommand(host, SH_CMD_GETMARKERSTORE, 0, reinterpret_cast<intptr_t>(&markerStore));
    const BOOL ok = Create(IDD_WELLINSPECTOR, nullptr);
    if (!ok)
        return false;
    if (QWidget* w = GetWidget()) {
        w->hide();
        w->setWindowFlag(Qt::Tool);
        // The narrowest the window may be sized to, also when a narrower
        // width is restored (the stored widths default to 506 and 394):
        // narrower, the passive reference list lies over the Close button.
        w->setMinimumSize(615, 100);
        m_activation = std::make_unique<ActivationFilter>(this);
        w->installEventFilter(m_activation.get());
    }
    created = 1;
    RestorePlacement();
    host->DoCommand(host, SH_CMD_GETPLATEROWS, 0, reinterpret_cast<intptr_t>(&plateRows));
    host->DoCommand(host, SH_CMD_GETPLATECOLUMNS, 0, reinterpret_cast<intptr_t>(&plateColumns));
    plateWellCount = plateColumns * plateRows;
    return true;
}

BOOL CSHWellInspector::OnInitDialog()
{
    CDialog::OnInitDialog();
    // A well holds 255 characters of sample name: typing stops there, so no
    // name is cut short without the user seeing it.
    if (m_sampleName.GetSafeHwnd())
        m_sampleName.LimitText(255);
    if (m_bLockUI) {
        EnableEditing(false);
        SetWindowText(kLockedCaption);
    }
    if (!grid.SetupGrid(this)) {
        MessageBox("Grid control failed to initialize.\nWell Inspector cannot open.", kBoxCaption,
                   orvex::mb::OK | orvex::mb::ICONWARNING);
        EndDialog(0);
        return TRUE;
    }
    RestorePlacement();
    return TRUE;
}

// ---- showing, placement and layout ---------------------------------------------------

void CSHWellInspector::ShowInspector(bool show)
{
    bool* flag = host ? host->showWellInspector() : nullptr;
    if (!flag)
        return;
    if (show) {
        RestorePlacement();
        ShowWindow(SW_SHOW);
        // Asked for by the user, it takes the keys at once: shown behind
        // the main window's focus, the keys typed next would go to the plate.
        if (QWidget* w = GetWidget()) {
            w->raise();
            w->activateWindow();
        }
    } else {
        SavePlacement();
        ShowWindow(SW_HIDE);
    }
    *flag = show;
}

void CSHWellInspector::ShowFromApplication(bool show)
{
    if (!show) {
        SavePlacement();
        ShowWindow(SW_HIDE);
        return;
    }
    if (IsWindowVisible())
        return;
    bool* flag = host ? host->showWellInspector() : nullptr;
    if (flag && *flag) {
        RestorePlacement();
        ShowWindow(SW_SHOW);
    }
}

int CSHWellInspector::ProfileInt(const std::string& key, int def) const
{
    CWinApp* app = AfxGetApp();
    return app ? static_cast<int>(app->GetProfileInt(kWellInspectorSection, key, def)) : def;
}

void CSHWellInspector::WriteProfile(const std::string& key, int value) const
{
    if (CWinApp* app = AfxGetApp())
        app->WriteProfileInt(kWellInspectorSection, key, value);
}

void CSHWellInspector::SavePlacement()
{
    QWidget* w = GetWidget();
    if (!w)
        return;
    // The frame's rectangle, title bar and borders included, as the window
    // manager has it (as it will have it for a window not shown yet).
    const QRect r = orvex::fw::OuterGeometry(w);
    WriteProfile("well inspector left", r.x());
    WriteProfile("well inspector top", r.y());
    WriteProfile((posNegMode || altPosNegMode) ? "well inspector width (plus-minus)" : "well inspector width", r.width());
    WriteProfile("well inspector height", r.height());
    grid.SaveColumnWidths();
}

void CSHWellInspector::RestorePlacement()
{
    QWidget* w = GetWidget();
    if (!w)
        return;
    const bool visible = w->isVisible();
    // Placements beyond any screen are damaged settings: they are held to
    // a size a screen can show before they are placed.
    auto sane = [](int v, int def) { return v < -100000 || v > 100000 ? def : v; };
    const bool pm = posNegMode || altPosNegMode;
    const int defWidth = pm ? 394 : 506;
    int width = ProfileInt(pm ? "well inspector width (plus-minus)" : "well inspector width", defWidth);
    int height = ProfileInt("well inspector height", 278);
    if (width <= 0 || width > 10000)
        width = defWidth;
    if (height <= 0 || height > 10000)
        height = 278;
    // The stored numbers are the frame's: the least outer width is the
    // window's least with the frame it has or will get.
    const QMargins frame = orvex::fw::ExpectedFrameMargins(w);
    const int leastWidth = w->minimumWidth() + frame.left() + frame.right();
    const QPoint first = FirstPosition(std::max(width, leastWidth));
    const int left = sane(ProfileInt("well inspector left", first.x()), first.x());
    const int top = sane(ProfileInt("well inspector top", first.y()), first.y());
    CRect r(left, top, left + width, top + height);
    // Kept on the screen at the size the window will take: never narrower
    // than its least width, whatever was stored.
    CRect shown = r;
    shown.right = shown.left + std::max(width, leastWidth);
    KeepOnScreen(shown);
    r.OffsetRect(shown.left - r.left, shown.top - r.top);
    EnsureMinimumHeight(r);
    orvex::fw::SetOuterGeometry(w, QRect(r.left, r.top, r.Width(), r.Height()));
    if (created)
        LayoutControls(w->width(), w->height());
    if (grid.GetSafeHwnd())
        grid.ApplyColumnWidths();
    if (visible)
        w->show();
}

QPoint CSHWellInspector::FirstPosition(int width) const
{
    // Never placed before: at the right of the main window's document area,
    // under its menu and tool bars, not over them at the screen's corner.
    auto* main = qobject_cast<QMainWindow*>(AfxGetMainWnd() ? AfxGetMainWnd()->GetWidget() : nullptr);
    QWidget* area = main ? main->centralWidget() : nullptr;
    if (!area || !main->isVisible())
        return QPoint(0, 0);
    // The place is the frame's corner: its title bar begins where the
    // document area does, once the main window has laid out the bars a new
    // document's window has just switched.
    if (QLayout* layout = main->layout())
        layout->activate();
    const QPoint topLeft = area->mapToGlobal(QPoint(0, 0));
    return QPoint(std::max(topLeft.x(), topLeft.x() + area->width() - width), topLeft.y());
}

void CSHWellInspector::KeepOnScreen(CRect& r) const
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect a = screen->availableGeometry();
    const CRect work(a.x(), a.y(), a.x() + a.width(), a.y() + a.height());
    // A place remembered on a larger screen comes whole onto this one, so
    // that no button of the window is out of reach; a window larger than
    // the screen keeps its top left corner, title bar and all, on it.
    if (r.right > work.right)
        r.OffsetRect(work.right - r.right, 0);
    if (r.left < work.left)
        r.OffsetRect(work.left - r.left, 0);
    if (r.bottom > work.bottom)
        r.OffsetRect(0, work.bottom - r.bottom);
    if (r.top < work.top)
        r.OffsetRect(0, work.top - r.top);
}

void CSHWellInspector::EnsureMinimumHeight(CRect& r)
{
    if (r.bottom - r.top > 174)
        return;
    QWidget* w = GetWidget();
    const QMargins frame = orvex::fw::ExpectedFrameMargins(w);
    r.bottom = r.top + frame.top() + frame.bottom() + 175;
    if (w)
        orvex::fw::SetOuterGeometry(w, QRect(r.left, r.top, r.Width(), r.Height()));
}

void CSHWellInspector::LayoutControls(int w, int h)
{
    if (w <= 0 || h <= 0 || !GetWidget())
        return;
    auto place = [](CWnd& c, int x, int y, int cw, int ch, bool shown) {
        if (!c.GetSafeHwnd())
            return;
        c.MoveWindow(x, y, std::max(0, cw), std::max(0, ch), FALSE);
        c.ShowWindow(shown ? SW_SHOW : SW_HIDE);
    };
    CWnd* controls[] = {&m_wellList, &m_sampleLabel, &m_sampleName, &m_omit, &m_addMarker,
                        &m_addDetector, &m_remove, &m_close, &m_passiveLabel, &m_passiveRef};
    if (h < 175) {
        if (grid.GetSafeHwnd())
            grid.MoveWindow(4, 5, w - 8, h - 10);
        for (CWnd* c : controls)
            if (c->GetSafeHwnd())
                c->ShowWindow(SW_HIDE);
        return;
    }
    const int labelWidth = m_sampleLabel.GetWidget() ? m_sampleLabel.GetWidget()->sizeHint().width() : 70;
    place(m_wellList, 4, 5, w - 8, 22, true);
    place(m_sampleLabel, 4, 32, labelWidth, 22, true);
    place(m_sampleName, labelWidth + 8, 28, w - labelWidth - 12, 22, true);
    if (grid.GetSafeHwnd()) {
        grid.MoveWindow(4, 59, w - 8, h - 123);
        grid.ShowWindow(SW_SHOW);
    }
    const bool marker = markerMode != 0;
    place(m_omit, 4, h - 59, 110, 22, true);
    place(m_addMarker, 4, h - 27, 110, 22, marker);
    place(m_addDetector, marker ? 118 : 4, h - 27, 110, 22, true);
    place(m_remove, marker ? 232 : 118, h - 27, 110, 22, true);
    place(m_close, marker ? 346 : 232, h - 27, 110, 22, true);
    place(m_passiveLabel, w - 104, h - 44, 100, 22, true);
    // The combo box's height is its list's; the closed box keeps its own.
    place(m_passiveRef, w - 104, h - 27, 100, 22, true);
    grid.Invalidate();
}

void CSHWellInspector::FocusOnActivation()
{
    if (m_gridKeepsFocus) {
        // The grid's window is its view.
        if (QWidget* view = grid.GetWidget(); view && view->isVisible()) {
            view->setFocus(Qt::ActiveWindowFocusReason);
            return;
        }
    }
    FocusSampleName();
}

void CSHWellInspector::FocusSampleName()
{
    if (!IsWindowVisible() || !m_sampleName.GetSafeHwnd())
        return;
    // In the compact layout the edit is hidden: it is shown for the focus.
    const bool hidden = !m_sampleName.IsWindowVisible();
    if (hidden)
        m_sampleName.ShowWindow(SW_SHOW);
    m_sampleName.SetFocus();
    if (hidden)
        m_sampleName.ShowWindow(SW_HIDE);
}

void CSHWellInspector::OnOK()
{
    // Enter moves on to the next control, which also stores the sample name:
    // the next one Tab would reach, not a hidden editor or a label.
    QWidget* f = QApplication::focusWidget();
    QWidget* window = GetWidget();
    if (!f || !window || !window->isAncestorOf(f))
        return;
    // In the grid Enter edits the current cell; where that cell takes no
    // edit the key ends there, and the focus stays on the cell it shows.
    if (QWidget* g = grid.GetWidget(); g && (f == g || g->isAncestorOf(f)))
        return;
    for (QWidget* next = f->nextInFocusChain(); next && next != f; next = next->nextInFocusChain())
        if (next->window() == window && next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
}

void CSHWellInspector::OnCancel() { OnClose(); }

void CSHWellInspector::OnClose()
{
    if (bool* flag = host ? host->showWellInspector() : nullptr) {
        SavePlacement();
        *flag = false;
    }
    EndDialog(IDOK);
}

// ---- modes, locking and calibration documents ------------------------------------------

void CSHWellInspector::SetMarkerMode(int value)
{
    markerMode = value;
    Refresh();
}

void CSHWellInspector::SetPosNegMode(int value)
{
    posNegMode = value;
    Refresh();
}

void CSHWellInspector::SetAltPosNegMode(int value)
{
    altPosNegMode = value;
    Refresh();
}

const char* CSHWellInspector::Caption() const { return m_bLockUI ? kLockedCaption : kCaption; }

void CSHWellInspector::EnableEditing(bool enable)
{
    // Close stays usable while the plate is locked: it edits nothing, and
    // the window would otherwise close only from its title bar.
    CWnd* controls[] = {&m_addDetector, &m_remove, &m_omit, &m_passiveRef, &m_sampleName};
    for (CWnd* c : controls)
        if (c->GetSafeHwnd())
            c->EnableWindow(enable);
    if (markerMode && m_addMarker.GetSafeHwnd())
        m_addMarker.EnableWindow(enable);
}

void CSHWellInspector::SetPlateLocked(int locked)
{
    m_bLockUI = locked;
    if (GetSafeHwnd())
        SetWindowText(Caption());
    EnableEditing(!locked);
}

void CSHWellInspector::DisableForCalibrationPlate()
{
    if (!host)
        return;
    const bool background = host->IsBackground();
    if (!background && !host->IsDyecal())
        return;
    CWnd* controls[] = {&m_addDetector, &m_addMarker, &m_remove, &m_close, &m_passiveRef};
    for (CWnd* c : controls)
        if (c->GetSafeHwnd())
            c->EnableWindow(FALSE);
    if (background && m_omit.GetSafeHwnd())
        m_omit.EnableWindow(FALSE);
}

int CSHWellInspector::GetMarkerCount() const { return markerStore ? markerStore->GetCount() : 0; }

void CSHWellInspector::GetTaskChoiceList(std::string& out) const
{
    out.clear();
    if (!detectorStore)
        return;
    for (int i = 0; i < detectorStore->GetTaskCount(); ++i) {
        CString name;
        if (detectorStore->GetTaskAt(i, name))
            out += name + "\n";
    }
}

// ---- the header controls -----------------------------------------------------------

std::string CSHWellInspector::GetWellText(bool first) const { return first ? "Well: " + firstWellName : wellListText; }

void CSHWellInspector::BuildWellListText(const ONSELECTWELL* selection, int)
{
    firstWellName.clear();
    std::string text;
    if (selection && plateRows >= 1) {
        bool previous = false, run = false;
        for (int r = 0; r < plateRows; ++r)
            for (int c = 1; c <= plateColumns; ++c) {
                const int n = c + r * plateColumns;
                if (!IsWellSelected(*selection, n)) {
                    previous = run = false;
                    continue;
                }
                const std::string name = GetWellName(r, c - 1);
                if (firstWellName.empty())
                    firstWellName = name;
                if (previous) {
                    if (!run)
                        text += "-", run = true;
                    const bool last = r + 1 == plateRows && c == plateColumns;
                    if (last || !IsWellSelected(*selection, n + 1))
                        text += name;
                } else {
                    text += text.empty() ? "Well(s): " : ",";
                    text += name;
                }
                previous = true;
            }
    }
    wellListText = text;
    if (m_wellList.GetSafeHwnd())
        m_wellList.SetWindowText(text);
}


void CSHWellInspector::FillSampleName()
{
    std::string text;
    for (int n : SelectedWells()) {
        const std::string name(ArrayText(ReadWell(n).sampleName));
        if (text.empty())
            text = name;
        else if (!AnsiEqualNoCase(name, text)) {
            text = "(mixed)";
            break;
        }
    }
    if (m_sampleName.GetSafeHwnd())
        m_sampleName.SetWindowText(text);
}

void CSHWellInspector::OnSampleNameKillFocus()
{
    if (m_bLockUI) {
        EnableEditing(false);
        SetWindowText(kLockedCaption);
        return;
    }
    std::string text = m_sampleName.GetWindowText();
    if (text.size() >= 256)
        text.resize(255);
    if (text == "(mixed)")
        return;
    for (int n : SelectedWells()) {
        TrimSpaces(text);
        if (host->IsDyecal())
            for (char& ch : text)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (m_sampleName.GetWindowText() != text)
            m_sampleName.SetWindowText(text);
        TAGWELL well = ReadWell(n);
        well.SetSampleName(text);
        WriteWell(n, well);
    }
}

void CSHWellInspector::FillOmitCheck()
{
    int state = 0;
    bool first = true;
    for (int n : SelectedWells()) {
        const int omitted = ReadWell(n).omitted != 0 ? 1 : 0;
        if (first)
            state = omitted, first = false;
        else if (omitted != state) {
            state = 2;
            break;
        }
    }
    if (m_omit.GetSafeHwnd())
        m_omit.SetCheck(state);
    m_omitState = state;
    if (host)
        host->DoCommand(host, SH_CMD_CHECKMENUITEM, kOmitMenuItem, state ? 8 : 0);
}

int CSHWellInspector::GetOmitCheck() const { return m_omitState; }

void CSHWellInspector::OmitSelectedWells(int mode)
{
    if (!host)
        return;
    int value = 0;
    if (mode == -1) {
        // An automatic three-state box goes clear, checked, indeterminate;
        // the indeterminate state omits nothing.
        value = m_omitState == 0 ? 1 : 0;
    } else {
        intptr_t state = 0;
        host->DoCommand(host, SH_CMD_GETMENUSTATE, kOmitMenuItem, reinterpret_cast<intptr_t>(&state));
        value = state == 0 ? 1 : 0;
    }
    m_omitState = value;
    if (m_omit.GetSafeHwnd())
        m_omit.SetCheck(value);
    host->DoCommand(host, SH_CMD_CHECKMENUITEM, kOmitMenuItem, value == 1 ? 8 : 0);
    for (int n : SelectedWells()) {
        TAGWELL well = ReadWell(n);
        well.omitted = value;
        WriteWell(n, well);
    }
    RedrawGrid();
}

void CSHWellInspector::FillPassiveReferenceCombo()
{
    CString current = "ROX";
    if (host)
        host->GetPassiveReference(current);
    CSHDyeList* dyes = nullptr;
    if (host)
        host->DoCommand(host, SH_CMD_GETDYELIST, 0, reinterpret_cast<intptr_t>(&dyes));
    CStringList names;
    if (dyes)
        dyes->GetDyeNames(names);
    if (!m_passiveRef.GetSafeHwnd())
        return;
    m_passiveRef.ResetContent();
    int selected = -1;
    for (const CString& name : names) {
        const int index = m_passiveRef.AddString(name);
        if (selected < 0 && AnsiEqualNoCase(name, current))
            selected = index;
    }
    const int none = m_passiveRef.AddString("(none)");
    m_passiveRef.SetCurSel(selected >= 0 ? selected : none);
}

void CSHWellInspector::OnPassiveReferenceSelected()
{
    if (m_bLockUI || !host || m_passiveRef.GetCurSel() < 0)
        return;
    host->SetPassiveReference(m_passiveRef.GetLBText(m_passiveRef.GetCurSel()));
    host->DoCommand(host, SH_CMD_RESULTSCHANGED, 0, 1);
}

// ---- buttons -----------------------------------------------------------------------------

void CSHWellInspector::OnAddDetector()
{
    if (host)
        host->OpenDetectorManager();
}

void CSHWellInspector::OnAddMarker()
{
    if (host)
        host->OpenMarkerManager();
}

void CSHWellInspector::OnRemove()
{
    if (m_bLockUI || !host)
        return;
    const std::vector<ROWCOL> rows = grid.GetSelectedRows();
    if (rows.empty() || rows.front() < 1) {
        MessageBox(markerMode ? "Please select a detector or marker to remove.\n\nTo select a detector or marker, click "
                                "on the row containing the detector or marker."
                              : "Please select a detector to remove.\n\nTo select a detector, click on the row "
                                "containing the detector.",
                   kBoxCaption, orvex::mb::OK | orvex::mb::ICONINFORMATION);
        return;
    }
    const ROWCOL row = rows.front();
    char text[1400];
    CSHInspectorMarker marker;
    TAGPROBE d1, d2;
    const bool isMarker = markerMode && grid.IsMarkerRow(row);
    std::string name;
    if (isMarker) {
        name = Cell(row - ((row - 1) % 3), kInspColMarker);
        if (!markerStore || !detectorStore || !markerStore->FindMarker(name, marker) ||
            !detectorStore->FindDetector(marker.detector1, d1) || !detectorStore->FindDetector(marker.detector2, d2))
            return;
        std::snprintf(text, sizeof text,
                      "Remove \"%s\" marker?\n\nThis will remove the marker \"%s\" from any wells where it is "
                      "specified.\n\nYou cannot undo this operation.",
                      name.c_str(), name.c_str());
    } else {
        name = Cell(row, kInspColDetector);
        if (!detectorStore || !detectorStore->FindDetector(name, d1))
            return;
        std::snprintf(text, sizeof text,
                      "Remove \"%s\" detector?\n\nThis will remove the detector \"%s\" from any wells where it is "
                      "specified.\n\nYou cannot undo this operation.",
                      name.c_str(), name.c_str());
    }
    if (MessageBox(text, kBoxCaption, orvex::mb::YESNO | orvex::mb::ICONWARNING) != IDYES)
        return;
    ApplyUseToWells(row, false, true);
    if (isMarker) {
        markerStore->RemoveMarker(name);
        for (const CString& det : {marker.detector1, marker.detector2}) {
            detectorStore->RemoveDetector(det);
            host->RemoveDetectorFromAnalysisSettingsMap(det.c_str(), nullptr);
        }
    } else {
        detectorStore->RemoveDetector(name);
        host->RemoveDetectorFromAnalysisSettingsMap(name.c_str(), nullptr);
    }
    Refresh();
}

void CSHWellInspector::OpenDetectorProperties(const std::string& name)
{
    if (name.empty() || !host)
        return;
    CSHNewDetectorDlg dlg(this);
    if (dlg.Prepare(host, host->GetDetectorsBlob(0), name.c_str(), true))
        dlg.DoModal();
}

void CSHWellInspector::OpenMarkerProperties(const std::string& name)
{
    if (name.empty() || !host)
        return;
    CSHMarkerPropertiesDlg dlg(host, name, this);
    dlg.DoModal();
}
