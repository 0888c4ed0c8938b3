/*
 * Draws one marker's allele values for the wells selected on the plate and lets the user put calls
 * on the points. Populate does the central work: it refills the marker list from the plate, picks
 * candidate wells, asks the analysis for x and y, and fills m_Points and m_PointSources, which the
 * chart callbacks and StoreCall then index by point number. Plate, markers and call summary come
 * from the host through Send, as integers carrying pointers. The strip's controls call back into
 * the viewer, which drives the plot, while the legend just displays colours. The plot's window is
 * created before the strip, because the strip sets the starting tool on it.
 */
#include "ADViewer.h"

#include "ADAnalysis.h"
#include "ADInternal.h"
#include "APFramework.h"
#include "DC.h"
#include "IQZ.h"
#include "KVR2FileManager.h"
#include "MarkerRecord.h"
#include "ModuleScope.h"
#include "PlateRecord.h"
#include "RequestIds.h"
#include "WellRecord.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <strings.h>

using orvex::fw::ResourceModuleScope;

namespace {

// Used for both the reading count in Populate and the record lookup in CollectCandidates, so the
// two tests speak of the same kind of data.
constexpr int kReadingsType = 34;
// The index is the call code stored in the wells. ADCallCode finds a code by exact comparison with
// these texts, so a change of order or wording changes what a chosen text means.
constexpr const char* kCallNames[5] = {"Allele X", "Allele Y", "Allele X & Y", "NTC", "Undetermined"};
// The index is the tool number, and it has to agree with the cases in ToolFace and with the button
// ids counted up from IDC_AD_ARROW.
constexpr const char* kToolNames[5] = {"ARROW", "LASSO", "PAN", "ZOOMIN", "ZOOMOUT"};
// In a label a doubled ampersand shows as one, where a single one would mark a shortcut letter.
// The third text therefore differs from its entry in kCallNames and is not one ADCallCode accepts.
constexpr const char* kLegendLabels[5] = {"Allele X", "Allele Y", "Allele X&&Y", "NTC", "Undetermined"};

// Placement of the strip's controls, in dialog units.
constexpr int kToolLeft = 203, kToolTop = 3, kToolWidth = 18, kToolHeight = 19, kToolStep = 19;
// The legend's swatches and labels.
constexpr int kLegendRowTop = 12, kLegendRowStep = 13;

bool SameText(const char* a, const char* b, bool ignoreCase)
{
    return ignoreCase ? strcasecmp(a, b) == 0 : std::strcmp(a, b) == 0;
}

// Text that does not fit is cut, and the terminating zero counts towards size: with size 8,
// "Allele X" arrives as "Allele " and the zero.
void CopyText(char* out, int16_t size, const CString& text)
{
    // Tested before the cast below, which would turn a negative size into a huge one.
    if (!out || size <= 0)
        return;
    std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
}

// A raised face (or a sunken one) with the tool's glyph.
QImage ToolFace(int tool, char state)
{
    QImage image(21, 20, QImage::Format_RGB32);
    const bool down = state == 'D';
    const bool disabled = state == 'X';
    image.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter p(&image);
    p.setPen(down ? QColor(0x80, 0x80, 0x80) : Qt::white);
    p.drawLine(0, 0, 20, 0);
    p.drawLine(0, 0, 0, 19);
    p.setPen(down ? Qt::white : QColor(0x40, 0x40, 0x40));
    // Starting at 1 leaves the corners at (20, 0) and (0, 19) in the colour of the first two
    // edges.
    p.drawLine(20, 1, 20, 19);
    p.drawLine(1, 19, 20, 19);
    // A one-pixel pen makes the outline a pixel larger than the given width and height, so it
    // covers columns 2 to 18 and rows 2 to 17, two pixels in from each edge.
    if (state == 'F') {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.drawRect(2, 2, 16, 15);
    }
    const QColor ink = disabled ? QColor(0x80, 0x80, 0x80) : Qt::black;
    p.setPen(ink);
    p.setBrush(ink);
    // A pressed face moves its glyph one pixel right and down. The shift comes after the edges and
    // the focus outline are drawn, so these stay in place.
    const int o = down ? 1 : 0;
    p.translate(o, o);
    switch (tool) {
    case 0: // an arrow
        p.drawPolygon(QPolygon({QPoint(7, 4), QPoint(7, 15), QPoint(10, 12), QPoint(12, 16), QPoint(13, 15),
                                QPoint(11, 11), QPoint(15, 11)}));
        break;
    case 1: // a loop
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(4, 4, 12, 8);
        p.drawLine(8, 12, 7, 16);
        break;
    case 2: // four arrows
        p.drawLine(10, 3, 10, 16);
        p.drawLine(4, 10, 16, 10);
        p.drawPolygon(QPolygon({QPoint(10, 2), QPoint(8, 5), QPoint(12, 5)}));
        p.drawPolygon(QPolygon({QPoint(10, 17), QPoint(8, 14), QPoint(12, 14)}));
        p.drawPolygon(QPolygon({QPoint(3, 10), QPoint(6, 8), QPoint(6, 12)}));
        p.drawPolygon(QPolygon({QPoint(17, 10), QPoint(14, 8), QPoint(14, 12)}));
        break;
    // Serves tools 3 and 4: both get the horizontal bar, and the vertical bar that turns it into a
    // plus is for tool 3 alone.
    default: // a lens, with plus or minus
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(4, 3, 9, 9);
        p.drawLine(12, 11, 16, 15);
        p.drawLine(6, 7, 11, 7);
        if (tool == 3)
            p.drawLine(8, 5, 8, 10);
        break;
    }
    return image;
}

} // namespace

// ---- resources ------------------------------------------------------------------

QImage ADToolBitmap(const std::string& name)
{
    // The shortest name is one letter of tool and one of state; this also keeps back() away from
    // an empty string.
    if (name.size() < 2)
        return {};
    // The last letter is the state and the rest the tool: "ZOOMOUTD" splits into "ZOOMOUT" and
    // 'D', which gives tool 4 pressed. The tool part must match in full and in capitals.
    const char state = name.back();
    if (state != 'U' && state != 'D' && state != 'F' && state != 'X')
        return {};
    const std::string tool = name.substr(0, name.size() - 1);
    for (int t = 0; t < 5; ++t)
        if (tool == kToolNames[t])
            return ToolFace(t, state);
    return {};
}

QImage ADLegendBitmap(int id)
{
    // Swatch ids run in call order, so 136 - 134 = 2 gives the colour for "Allele X & Y".
    const int call = id - IDB_AD_LEGEND_FIRST;
    if (call < 0 || call > 4)
        return {};
    QImage image(18, 12, QImage::Format_RGB32);
    const COLORREF c = ADCallColour(call);
    image.fill(QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
    return image;
}

// A code outside 0 to 4, such as the -1 from ADCallCode, gives an empty string and not a null
// pointer.
const char* ADCallName(int call) { return call >= 0 && call < 5 ? kCallNames[call] : ""; }

int ADCallCode(const CString& text)
{
    for (int c = 0; c < 5; ++c)
        if (text == kCallNames[c])
            return c;
    return -1;
}

void CADViewer::RegisterResources(const std::string& module)
{
    using K = ControlKind;
    DialogTemplate strip;
    strip.id = IDD_AD_VIEWER_CONTROL;
    strip.child = true;
    strip.size = CSize(299, 26);
    // The five tool buttons are absent here because their faces have a fixed pixel size;
    // OnInitDialog creates them in the room left from unit 203 onwards. The call list has no SORT
    // style, which keeps its entries in code order.
    strip.controls = {
        {K::Static, -1, "&Marker:", CRect(4, 8, 30, 16), 0},
        {K::ComboBox, IDC_AD_MARKER, "", CRect(31, 5, 101, 60), ctl::SORT},
        {K::Static, -1, "&Call:", CRect(106, 8, 124, 16), 0},
        {K::ComboBox, IDC_AD_CALL, "", CRect(125, 5, 199, 70), ctl::DROPDOWN},
    };
    orvex::fw::RegisterDialogTemplate(module, strip);

    DialogTemplate legend;
    legend.id = IDD_AD_LEGEND;
    legend.child = true;
    legend.size = CSize(104, 81);
    legend.controls = {{K::GroupBox, -1, "Legend", CRect(2, 1, 102, 79), 0}};
    for (int c = 0; c < 5; ++c) {
        // The last row, c = 4, starts at 12 + 4 * 13 = 64 and its label ends at 73, inside the
        // group box that ends at 79.
        const int top = kLegendRowTop + c * kLegendRowStep;
        // A placeholder that marks the swatch's position. CADLegendControl::OnInitDialog works out
        // the same rectangle again from the same numbers, so the two places have to change
        // together.
        legend.controls.push_back({K::Custom, IDB_AD_LEGEND_FIRST + c, "", CRect(8, top, 20, top + 8), 0});
        legend.controls.push_back({K::Static, 2000 + c, kLegendLabels[c], CRect(26, top, 98, top + 9), 0});
    }
    orvex::fw::RegisterDialogTemplate(module, legend);
}

// ---- tool buttons -----------------------------------------------------------------

CADToolButton::CADToolButton()
{
    // The double click is handled here whether or not a callback is set; the strip sets one for
    // the zoom-out button only.
    MapMessage(WM_LBUTTONDBLCLK, [this](WPARAM, LPARAM) {
        if (onDoubleClick)
            onDoubleClick();
        return LRESULT(0);
    });
}

// Can be called before the button has a window: the state is kept and shows at the first drawing.
void CADToolButton::SetPushed(bool pushed)
{
    m_bPushed = pushed;
    if (GetSafeHwnd())
        Invalidate(FALSE);
}

// CBitmapButton picks its second bitmap when ODS_SELECTED is set, so adding the flag keeps the
// chosen tool's pressed face up after the mouse is released. The flag is only ever added, so an
// ordinary press still shows on the other buttons.
void CADToolButton::DrawItem(DRAWITEMSTRUCT* item)
{
    if (item && m_bPushed)
        item->itemState |= ODS_SELECTED;
    CBitmapButton::DrawItem(item);
}

// ---- control strip ------------------------------------------------------------------

CADViewerControl::CADViewerControl(CADViewer* viewer, CWnd* parent)
    : CDialog(IDD_AD_VIEWER_CONTROL, parent), m_pViewer(viewer)
{
    MapNotify(CBN_SELENDOK, IDC_AD_MARKER, [this] { OnMarkerChosen(); });
    MapNotify(CBN_SELENDOK, IDC_AD_CALL, [this] { OnCallChosen(); });
    MapNotify(CBN_EDITCHANGE, IDC_AD_CALL, [this] { OnCallEdited(); });
    // t is captured by value, so each handler keeps its own tool number; ids 1004 to 1008 give
    // tools 0 to 4.
    for (int t = 0; t < 5; ++t)
        MapNotify(BN_CLICKED, IDC_AD_ARROW + t, [this, t] { OnToolClicked(t); });
}

// Ties the two combo members to the template's controls. CDialog::OnInitDialog triggers it, so
// before that the members have no window.
void CADViewerControl::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_AD_MARKER, m_MarkerCombo);
    DDX_Control(dx, IDC_AD_CALL, m_CallCombo);
}

BOOL CADViewerControl::OnInitDialog()
{
    // Has to come first, since it attaches the combo boxes that are filled further down.
    CDialog::OnInitDialog();
    if (const DialogTemplate* t = orvex::fw::FindDialogTemplate(IDD_AD_VIEWER_CONTROL))
        for (int k = 0; k < 5; ++k) {
            // In dialog units: the fifth button starts at 203 + 4 * 19 = 279 and ends at 297,
            // within the strip's width of 299.
            const int left = kToolLeft + k * kToolStep;
            const CRect r = orvex::fw::DialogUnitsToPixels(*t, CRect(left, kToolTop, left + kToolWidth, kToolTop + kToolHeight));
            // The faces are 21 x 20 whatever the dialog's font.
            const CRect face(r.left, r.top, r.left + 21, r.top + 20);
            CADToolButton& b = m_Buttons[k];
            b.CreateOwnerDraw(kToolNames[k], face, this, IDC_AD_ARROW + k);
            const std::string name = kToolNames[k];
            b.LoadBitmaps(ADToolBitmap(name + "U"), ADToolBitmap(name + "D"));
        }
    // Selects the tool as a single click would, then returns to the full view, but only when there
    // are points to show.
    m_Buttons[kADToolZoomOut].onDoubleClick = [this] {
        OnToolClicked(kADToolZoomOut);
        if (m_pViewer && m_pViewer->HasPoints())
            m_pViewer->ResetZoom();
    };
    // A first filling from the document's marker store. Populate later replaces it with the
    // markers named in the plate's wells.
    m_MarkerCombo.ResetContent();
    if (m_pViewer) {
        for (const CString& name : m_pViewer->DocumentMarkers())
            m_MarkerCombo.AddString(name);
    }
    if (m_MarkerCombo.GetCount() > 0)
        m_MarkerCombo.SetCurSel(0);
    FillCallList();
    // The button state and the plot's tool are kept separately, so both are set here;
    // OnToolClicked does the same pair of steps.
    PushTool(kADToolArrow);
    if (m_pViewer)
        m_pViewer->SetTool(kADToolArrow);
    SetUpLabelBuddies();
    return TRUE;
}

void CADViewerControl::SetUpLabelBuddies()
{
    QWidget* strip = GetWidget();
    if (!strip)
        return;
    // Alt and a label's letter puts the focus into the list the label names,
    // from anywhere in the document's window (the plate grid included), and
    // only in that window: with two documents side by side each answers for
    // its own strip, never moving the focus into the other document.
    QWidget* scope = strip;
    // Climbs to the nearest MDI child window, or to the top-level window when there is none, and
    // stops early if the parents run out.
    while (scope->parentWidget() && !qobject_cast<QMdiSubWindow*>(scope) && !scope->isWindow())
        scope = scope->parentWidget();
    // The letter after the ampersand is the key, so these give Alt+M and Alt+C.
    const std::pair<const char*, CComboBox*> buddies[] = {{"&Marker:", &m_MarkerCombo}, {"&Call:", &m_CallCombo}};
    for (const auto& [caption, combo] : buddies) {
        // Owned by scope, which can outlive the strip, hence the removal tied to the strip's
        // destroyed signal below. The shortcut is also the receiver of that connection, so if it
        // goes first the connection goes with it and nothing is deleted twice.
        auto* shortcut = new QShortcut(QKeySequence::mnemonic(QString::fromLatin1(caption)), scope);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // Becomes null when the combo's widget is destroyed, so the handler can test for it
        // instead of using a dead pointer.
        const QPointer<QWidget> box = combo->GetWidget();
        const QPointer<QWidget> self = strip;
        QObject::connect(shortcut, &QShortcut::activated, shortcut, [box, self] {
            // A strip on a tab not shown lends its letters to nothing.
            if (box && self && self->isVisible() && box->isEnabled())
                box->setFocus(Qt::ShortcutFocusReason);
        });
        // Gone with the strip: a strip made again in the same window must
        // not share its letters with a dead one (Qt takes turns between
        // equal shortcuts).
        QObject::connect(strip, &QObject::destroyed, shortcut, [shortcut] { delete shortcut; });
    }
}

// The base version is left out on purpose of behaviour: it would end the dialog, while the strip
// has to stay as long as the viewer's window.
void CADViewerControl::OnOK()
{
    if (QWidget* focus = QApplication::focusWidget())
        if (QWidget* next = focus->nextInFocusChain())
            next->setFocus(Qt::TabFocusReason);
}

void CADViewerControl::OnCancel() {}

// Entries go in by code, so list index and call code agree. Leaves m_strLastCall alone; callers
// that want it changed set it themselves.
void CADViewerControl::FillCallList()
{
    m_CallCombo.ResetContent();
    for (const char* name : kCallNames)
        m_CallCombo.AddString(name);
    m_CallCombo.SetCurSel(0);
}

void CADViewerControl::ResetCallList()
{
    m_CallCombo.ResetContent();
    m_strLastCall.clear();
    // While this is set OnCallEdited returns at once, so text written by the program is not taken
    // for typing and replaced.
    m_bRestoring = true;
    m_CallCombo.SetWindowText("");
    m_bRestoring = false;
    // The list now has "Allele X" selected while the remembered text is still empty, so typing
    // into the box at this point would blank it.
    FillCallList();
}

void CADViewerControl::ShowCallText(const CString& text)
{
    FillCallList();
    // The list is filled before the text is written because FillCallList selects "Allele X"; in
    // the other order that would cover the summary text.
    m_strLastCall = text;
    m_bRestoring = true;
    m_CallCombo.SetWindowText(text);
    m_bRestoring = false;
}

// At most one button is down afterwards; a number outside 0 to 4 raises them all.
void CADViewerControl::PushTool(int tool)
{
    for (int k = 0; k < 5; ++k)
        m_Buttons[k].SetPushed(k == tool);
}

void CADViewerControl::OnMarkerChosen()
{
    if (m_pViewer)
        m_pViewer->OnMarkerChosen();
}

void CADViewerControl::OnCallChosen()
{
    const int chosen = m_CallCombo.GetCurSel();
    // Remembered before the viewer acts on it, so that a summary text the viewer may put in the
    // box afterwards is the one that lasts.
    m_strLastCall = chosen >= 0 ? CString(m_CallCombo.GetLBText(chosen)) : CString();
    if (m_pViewer)
        m_pViewer->OnCallChosen(m_strLastCall);
}

// Makes the edit field read-only in effect: whatever is typed is replaced by the last chosen or
// shown text. The flag keeps this method's own SetWindowText from calling it again.
void CADViewerControl::OnCallEdited()
{
    if (m_bRestoring)
        return;
    m_bRestoring = true;
    m_CallCombo.SetWindowText(m_strLastCall);
    m_bRestoring = false;
}

void CADViewerControl::OnToolClicked(int tool)
{
    PushTool(tool);
    if (m_pViewer)
        m_pViewer->SetTool(tool);
}

// ---- legend -------------------------------------------------------------------------

CADSwatch::CADSwatch(QImage image) : m_Image(std::move(image))
{
    // WPARAM carries a pointer to the drawing context here, and nothing is drawn when it is null.
    MapMessage(WM_PAINT, [this](WPARAM w, LPARAM) {
        if (auto* dc = reinterpret_cast<CDC*>(w))
            dc->DrawImage(0, 0, m_Image);
        return LRESULT(0);
    });
    // Returning 1 reports the background as erased, so no fill is drawn before the image covers
    // the area.
    MapMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) { return LRESULT(1); });
}

CADLegendControl::CADLegendControl(CWnd* parent) : CDialog(IDD_AD_LEGEND, parent) {}
CADLegendControl::~CADLegendControl() = default;

BOOL CADLegendControl::OnInitDialog()
{
    CDialog::OnInitDialog();
    const DialogTemplate* t = orvex::fw::FindDialogTemplate(IDD_AD_LEGEND);
    // Without a template the loop does not run and the swatches stay null, which Swatch then
    // returns.
    for (int c = 0; c < 5 && t; ++c) {
        const int top = kLegendRowTop + c * kLegendRowStep;
        // Only the top left corner is used from this conversion; the swatch below gets a fixed 18
        // x 12 pixels to match its bitmap.
        const CRect r = orvex::fw::DialogUnitsToPixels(*t, CRect(8, top, 20, top + 8));
        m_Swatches[c] = std::make_unique<CADSwatch>(ADLegendBitmap(IDB_AD_LEGEND_FIRST + c));
        // The placeholder's place, the bitmap's size.
        if (CWnd* placeholder = GetDlgItem(IDB_AD_LEGEND_FIRST + c))
            placeholder->ShowWindow(SW_HIDE);
        m_Swatches[c]->Create(this, CRect(r.left, r.top, r.left + 18, r.top + 12), 3000 + c, true);
    }
    return TRUE;
}

// The legend keeps ownership of the swatch. The result is null for a code outside 0 to 4 and
// before OnInitDialog has run.
CADSwatch* CADLegendControl::Swatch(int call) const
{
    return call >= 0 && call < 5 ? m_Swatches[call].get() : nullptr;
}

// ---- viewer -------------------------------------------------------------------------

CADViewer::CADViewer(CADInternal* application, IQZ* qz) : CQZViewerPanel(qz), m_pApplication(application)
{
    m_strPanelTitle = "Allelic Discrimination";
    m_strXAxisTitle = "Allele X";
    m_strYAxisTitle = "Allele Y";
    // The plot object lives as long as the viewer, so methods use m_pGraph without a null test.
    // Its window exists only from OnCreateViewer to OnDestroyViewer, which is why they test
    // GetSafeHwnd before redrawing.
    m_pGraph = std::make_unique<CADGraph>(this);
    // A result of -1 from WM_CREATE makes the window's creation fail.
    MapMessage(WM_CREATE, [this](WPARAM, LPARAM) { return LRESULT(OnCreateViewer()); });
    MapMessage(WM_DESTROY, [this](WPARAM, LPARAM) {
        OnDestroyViewer();
        return LRESULT(0);
    });
}

// The cleanup can run twice, for WM_DESTROY and again here. It sets the strip and legend pointers
// to null after deleting them, so the second run has nothing left to delete.
CADViewer::~CADViewer() { OnDestroyViewer(); }

// Results come back through pointers passed as integers in param or data. Without a shell the
// caller's variables are left as they were, so callers set them to zero or null before asking.
CXErr CADViewer::Send(int32_t request, intptr_t param, intptr_t data)
{
    if (!m_pShell)
        return CXErr(-1);
    return m_pShell->DoCommand(m_pApplication, request, param, data);
}

int CADViewer::OnCreateViewer()
{
    if (OnCreate() != 0)
        return -1;
    if (!GetParent()) {
        MessageBox("Fatal Error Creating AD Results View", "", 0);
        return -1;
    }
    CRect client;
    GetClientRect(&client);
    m_pGraph->Create(WS_CHILD | WS_VISIBLE, client, this, kADGraphId);
    m_pGraph->Initialize(m_pApplication ? m_pApplication->m_pGraphics : nullptr, 1, this);
    // The callbacks cast this integer straight back to CADViewer*. It must therefore be made from
    // the CADViewer pointer itself, because a pointer to the CADGraphOwner base can have another
    // address.
    m_pGraph->SetClientCallBackPtr(reinterpret_cast<intptr_t>(this));
    m_pGraph->SetGetDataCallBack(&CADViewer::GetDataCallback);
    m_pGraph->SetGetLabelCallBack(&CADViewer::GetLabelCallback);
    m_pGraph->SetGetStringCallBack(&CADViewer::GetStringCallback);
    // Starts with an empty chart; Populate sets the real number of rows, one for each point.
    m_pGraph->SetRowsCols(0, 0);
    m_pGraph->PrepareGraph();
    m_pGraph->SetChartDefaults();
    {
        // Both templates are registered under the library's module, so the scope has to cover the
        // two Create calls that look them up.
        ResourceModuleScope scope(orvex::ap::ModuleName());
        m_pControl = new CADViewerControl(this, this);
        if (m_pControl->Create(IDD_AD_VIEWER_CONTROL, this))
            m_pControl->ShowWindow(SW_SHOW);
        m_pLegend = new CADLegendControl(this);
        if (m_pLegend->Create(IDD_AD_LEGEND, this))
            m_pLegend->ShowWindow(SW_SHOW);
    }
    return 0;
}

void CADViewer::OnDestroyViewer()
{
    OnDestroy();
    m_Points.clear();
    m_PointSources.clear();
    // Only the plot's window ends here, the object stays with its unique_ptr. The strip and the
    // legend are raw pointers, so they lose first their window and then the object.
    if (m_pGraph && m_pGraph->GetSafeHwnd())
        m_pGraph->DestroyWindow();
    if (m_pControl && m_pControl->GetSafeHwnd())
        m_pControl->DestroyWindow();
    delete m_pControl;
    m_pControl = nullptr;
    if (m_pLegend && m_pLegend->GetSafeHwnd())
        m_pLegend->DestroyWindow();
    delete m_pLegend;
    m_pLegend = nullptr;
}

std::vector<CString> CADViewer::DocumentMarkers()
{
    std::vector<CString> names;
    int count = 0;
    Send(SH_CMD_GETDOCMARKERCOUNT, 0, reinterpret_cast<intptr_t>(&count));
    // Reads at most 4096 entries whatever count the host reports; a zero or negative count gives
    // an empty list.
    for (int i = 0; i < std::min(count, 4096); ++i) {
        // Made new in each round, so a request that fills in nothing cannot repeat the name before
        // it.
        TAGMARKER marker;
        Send(SH_CMD_GETDOCMARKER, i, reinterpret_cast<intptr_t>(&marker));
        if (!marker.name.empty())
            names.push_back(marker.name);
    }
    return names;
}

TAGPLATE* CADViewer::GetPlate()
{
    TAGPLATE* plate = nullptr;
    Send(SH_CMD_GETPLATEWELLS, 0, reinterpret_cast<intptr_t>(&plate));
    // A plate without a well array counts as no plate, so callers need to test only the pointer.
    // Through it they read and write the wells directly, with numbers from 1 to wellCount.
    return plate && plate->wells ? plate : nullptr;
}

int CADViewer::GetWellCount()
{
    int wells = 0;
    Send(SH_CMD_GETWELLCOUNT, 0, reinterpret_cast<intptr_t>(&wells));
    return wells;
}

bool CADViewer::GetPointXY(int point, float& x, float& y) const
{
    // The values lie in pairs, and 2 * point + 1 is the index of y. With three points there are
    // six values: point 2 needs index 5 and passes, point 3 needs 7 and is refused, leaving x and
    // y unchanged.
    if (point < 0 || 2 * static_cast<size_t>(point) + 1 >= m_Points.size())
        return false;
    x = m_Points[2 * static_cast<size_t>(point)];
    y = m_Points[2 * static_cast<size_t>(point) + 1];
    return true;
}

// Wells count from 1, so 0 can stand for no well.
int CADViewer::PointWell(int point) const
{
    return point >= 0 && static_cast<size_t>(point) < m_PointSources.size()
               ? m_PointSources[static_cast<size_t>(point)].well
               : 0;
}

CString CADViewer::GetCurrentMarker() const
{
    if (!m_pControl || !m_pControl->m_MarkerCombo.GetSafeHwnd())
        return {};
    const int selected = m_pControl->m_MarkerCombo.GetCurSel();
    return selected >= 0 ? CString(m_pControl->m_MarkerCombo.GetLBText(selected)) : CString();
}

CString CADViewer::GetCurrentCallText() const
{
    if (!m_pControl || !m_pControl->m_CallCombo.GetSafeHwnd())
        return {};
    const int selected = m_pControl->m_CallCombo.GetCurSel();
    return selected >= 0 ? CString(m_pControl->m_CallCombo.GetLBText(selected)) : CString();
}

// Goes from the point number to its well and marker slot, so a well that names the marker twice
// has a separate call for each slot. A point or well out of range is ignored.
void CADViewer::StoreCall(int point, int call, bool selected)
{
    if (point < 0 || static_cast<size_t>(point) >= m_PointSources.size())
        return;
    TAGPLATE* plate = GetPlate();
    const PointSource& source = m_PointSources[static_cast<size_t>(point)];
    if (!plate || source.well < 1 || source.well > plate->wellCount)
        return;
    TAGWELL& well = plate->wells[static_cast<size_t>(source.well)];
    well.markerCall[source.slot] = call;
    // The selection mark is written together with the call, so it always reflects the latest
    // StoreCall for this slot.
    well.markerFlag[source.slot] = selected ? 1 : 0;
}

// Covers every well of the plate, plotted or not, and every slot that names the current marker
// regardless of case. The selection marks are left alone.
void CADViewer::ResetMarkerCalls()
{
    TAGPLATE* plate = GetPlate();
    const CString marker = GetCurrentMarker();
    if (!plate || marker.empty())
        return;
    for (int w = 1; w <= plate->wellCount; ++w) {
        TAGWELL& well = plate->wells[static_cast<size_t>(w)];
        for (int k = 0; k < TAGWELL::kMarkerSlots; ++k)
            if (SameText(well.markerName[k], marker.c_str(), true))
                well.markerCall[k] = kADCallUndetermined;
    }
}

void CADViewer::AssignCall(int call)
{
    m_pGraph->AssignCallToSelected(call);
    if (m_pGraph->GetSafeHwnd())
        m_pGraph->RedrawWindow();
}

void CADViewer::GetCallSummary(CString& text, int& count)
{
    // Only the count is cleared here, so callers pass in an empty text. One request fills both:
    // the text's address travels in param and the count's in data.
    count = 0;
    Send(SH_CMD_GETCALLSUMMARY, reinterpret_cast<intptr_t>(&text), reinterpret_cast<intptr_t>(&count));
}

void CADViewer::ShowCallSummary(const CString& text)
{
    if (m_pControl)
        m_pControl->ShowCallText(text);
}

void CADViewer::ShowSelectionSummary()
{
    CString text;
    int count = 0;
    GetCallSummary(text, count);
    ShowCallSummary(text);
}

void CADViewer::ResetCallList()
{
    if (m_pControl)
        m_pControl->ResetCallList();
}

void CADViewer::SetToolCursor(bool on) { Send(SH_CMD_SETTOOLCURSOR, 0, on ? 1 : 0); }
void CADViewer::SetTool(int tool) { m_pGraph->SetTool(tool); }
void CADViewer::ResetZoom() { m_pGraph->ResetZoom(); }
void CADViewer::ClearSelection() { m_pGraph->ClearSelection(); }

// Asks the host each time and keeps the answer in m_nDataFlag; without a shell the answer is 0.
int CADViewer::IsDataFlagSet()
{
    int flag = 0;
    Send(SH_CMD_GETDATAFLAG, 0, reinterpret_cast<intptr_t>(&flag));
    m_nDataFlag = flag;
    return flag;
}

void CADViewer::OnAnalysisDone()
{
    // The plot first takes the new results (and the wells read since the
    // selection), so that the calls start over on what it shows.
    Populate(POPULATE_ANALYSIS);
    m_pGraph->ResetCalls();
    if (m_pGraph->GetSafeHwnd())
        m_pGraph->RedrawWindow();
}

void CADViewer::OnMarkerChosen()
{
    m_pGraph->ClearSelection();
    ResetCallList();
    Send(SH_CMD_CLEARWELLCALLS, 0, 0);
    // No selection and store = false leave m_Selection as it is, so the same wells are plotted
    // again for the new marker.
    OnSelectWell(nullptr, false);
}

void CADViewer::OnCallChosen(const CString& text)
{
    // A chosen call takes effect only when the host's data flag is set and its summary counts at
    // least one selected item; otherwise the choice changes no point.
    if (!IsDataFlagSet())
        return;
    CString summary;
    int count = 0;
    GetCallSummary(summary, count);
    if (count != 0)
        AssignCall(ADCallCode(text));
}

CString CADViewer::GetFooterDataLine()
{
    if (!m_pControl)
        return {};
    return "Marker: " + GetCurrentMarker();
}

// ---- panel ------------------------------------------------------------------------------

bool CADViewer::Activate()
{
    Send(SH_CMD_SHOWPLATEGRIDFIXED, 3, 150);
    // Filled while still hidden, so the panel appears with the current plot.
    if (Populate(POPULATE_ACTIVATE))
        ShowWindow(SW_SHOW);
    return true;
}

void CADViewer::Deactivate()
{
    Send(SH_CMD_HIDEPLATEGRID, 0, 0);
    ShowWindow(SW_HIDE);
}

void CADViewer::OnSelectWell(ONSELECTWELL* selection, bool store)
{
    GetPlate();
    // The selection belongs to the old point numbers. Populate numbers the points afresh, and the
    // same number may then stand for another well.
    m_pGraph->ClearSelection();
    // Kept as a copy, since later fillings that bring no selection of their own, such as those
    // after an analysis, read it again.
    if (store && selection)
        m_Selection = *selection;
    Populate(POPULATE_SELECTION);
}

void CADViewer::CollectCandidates(const CString& marker)
{
    m_Candidates.clear();
    // An empty marker ends the loop before the first well, leaving no candidates.
    for (int w = 1; w <= m_nWellCount && !marker.empty(); ++w) {
        if (!IsWellSelected(m_Selection, w))
            continue;
        TAGWELL well;
        if (Send(SH_CMD_GETWELL, w, reinterpret_cast<intptr_t>(&well)).GetID() != 0)
            continue;
        bool named = false;
        // Case counts here, unlike in Populate: a well needs at least one slot with the exact
        // spelling to be a candidate, and then its slots that differ only in case give points too.
        for (int k = 0; k < TAGWELL::kMarkerSlots; ++k)
            named = named || SameText(well.markerName[k], marker.c_str(), false);
        if (!named || well.omitted)
            continue;
        // The record's contents are not used; being able to fetch one is the test that the well
        // has readings.
        KVR2WellRecord record{};
        if (!m_pFileManager || !m_pFileManager->GetAcqDataWellRecord(&record, 0, w, kReadingsType))
            continue;
        m_Candidates.push_back(w);
    }
}

void CADViewer::UpdateAxisTitles()
{
    // Starts from the plain titles each time, or the names would pile up. A name "C" for x gives
    // "Allele X (C)", and an empty name leaves the title plain.
    m_strXAxisTitle = "Allele X";
    m_strYAxisTitle = "Allele Y";
    const CString marker = GetCurrentMarker();
    CString x, y;
    if (m_pApplication && !marker.empty())
        m_pApplication->GetAlleleNames(marker.c_str(), x, y);
    if (!x.empty())
        m_strXAxisTitle += " (" + x + ")";
    if (!y.empty())
        m_strYAxisTitle += " (" + y + ")";
}

// The point arrays are emptied together with the chart, so HasPoints turns false and the data
// callback finds no values for any row.
void CADViewer::EmptyPlot()
{
    m_Points.clear();
    m_PointMap.clear();
    m_PointSources.clear();
    m_pGraph->SetRowsCols(0, 0);
    m_pGraph->PrepareGraph();
    m_pGraph->SetupSeries(0);
}

// Does the same work for every reason. In order: refill the marker list and note which wells have
// readings, settle the marker and titles, collect candidates, then build the points or empty the
// plot.
bool CADViewer::Populate(POPULATE_REASON)
{
    if (!m_pApplication)
        return true;
    const int n = m_pFileManager ? m_pFileManager->GetPlateSize() : 0;

    // The marker list: the plate's markers in the order of first use.
    std::vector<CString> listed;
    // Indexed by well number, so it has one more element than there are wells and element 0 stays
    // unused.
    std::vector<bool> read(static_cast<size_t>(std::max(0, n)) + 1, false);
    bool anyRead = false;
    int remembered = -1;
    TAGPLATE* plate = GetPlate();
    if (m_pControl) {
        CComboBox& box = m_pControl->m_MarkerCombo;
        // The choice is remembered as a position and has to be read before ResetContent drops it.
        remembered = box.GetCurSel();
        box.ResetContent();
        for (int w = 1; w <= n; ++w) {
            // A file manager is certain here, because without one n is 0 and the loop does not
            // run. These flags are filled only when the strip exists; without it anyRead stays
            // false and the plot is emptied.
            read[static_cast<size_t>(w)] = m_pFileManager->GetDataCntInWell(w, kReadingsType) > 0;
            anyRead = anyRead || read[static_cast<size_t>(w)];
            if (!plate || w > plate->wellCount)
                continue;
            const TAGWELL& well = plate->wells[static_cast<size_t>(w)];
            for (int k = 0; k < TAGWELL::kMarkerSlots; ++k) {
                const char* name = well.markerName[k];
                if (!name[0] || std::any_of(listed.begin(), listed.end(), [name](const CString& s) { return s == name; }))
                    continue;
                listed.emplace_back(name);
                // Position -1 appends without sorting. AddString would sort, as the list has the
                // SORT style, and lose the order of first use.
                box.InsertString(-1, name);
            }
        }
        // A remembered entry the list no longer has gives the first.
        if (box.GetCount() > 0)
            box.SetCurSel(remembered >= 0 && remembered < box.GetCount() ? remembered : 0);
    }
    const CString marker = GetCurrentMarker();
    UpdateAxisTitles();
    // Made again at every filling: wells selected before the run had no
    // readings when they were selected, and the marker may have changed.
    CollectCandidates(marker);

    CADAnalysis* analysis = m_pApplication->GetAnalysis();
    if (!analysis || m_Candidates.empty() || !anyRead || marker.empty() || !plate) {
        EmptyPlot();
    } else {
        m_pGraph->SetHasData();
        m_Points.clear();
        m_PointSources.clear();
        // Room for two points of two values for each candidate; more slots just make the vector
        // grow.
        m_Points.reserve(4 * m_Candidates.size());
        m_PointMap.assign(1, 0);
        for (int w : m_Candidates) {
            // Candidates are counted by m_nWellCount, while read is sized by n and the wells by
            // wellCount, so the number is checked against both before it is used as an index.
            if (w < 1 || w > n || w > plate->wellCount || !read[static_cast<size_t>(w)])
                continue;
            CADWellResult result;
            if (!analysis->GetWellResult(w, result))
                continue;
            const TAGWELL& well = plate->wells[static_cast<size_t>(w)];
            for (int k = 0; k < TAGWELL::kMarkerSlots; ++k) {
                if (!SameText(well.markerName[k], marker.c_str(), true))
                    continue;
                float x = kADNoValue, y = kADNoValue;
                result.GetMarkerValues(well.markerName[k], x, y);
                // A point needs both values; a slot with either one missing is left out of the
                // plot.
                if (x == kADNoValue || y == kADNoValue)
                    continue;
                m_Points.push_back(x);
                m_Points.push_back(y);
                // Pushed once for each x, y pair, which keeps m_Points exactly twice as long as
                // m_PointSources. If well 5 names the marker in slots 0 and 2, it gives two
                // points, {5, 0} and {5, 2}.
                m_PointSources.push_back({w, k});
            }
        }
        const int points = static_cast<int>(m_PointSources.size());
        m_pGraph->SetRowsCols(points, 2);
        m_pGraph->PrepareGraph();
        m_pGraph->SetupSeries(points);
        for (int j = 0; j < points; ++j) {
            const PointSource& s = m_PointSources[static_cast<size_t>(j)];
            // Calls already stored in the plate are put back on the new points, so they are not
            // lost when the marker or the selection changes.
            m_pGraph->SetPointCall(j, plate->wells[static_cast<size_t>(s.well)].markerCall[s.slot], 1);
        }
    }
    if (m_pGraph->GetSafeHwnd())
        m_pGraph->RedrawWindow();
    if (GetSafeHwnd())
        Invalidate(FALSE);
    return true;
}

void CADViewer::ManageGeometry()
{
    if (!m_pGraph->GetSafeHwnd() || !GetSafeHwnd())
        return;
    int xBand = 0, yBand = 0;
    {
        COffscreenDC measure(1, 1, GetSysColor(COLOR_WINDOW));
        CFont upright, turned;
        upright.CreatePointFont(100, "Arial");
        turned.CreatePointFont(100, "Arial");
        // Escapement is in tenths of a degree, so 900 turns the text upright for the y title.
        turned.SetEscapement(900);
        CFont* old = measure.DC().SelectObject(&upright);
        xBand = 2 * measure.DC().GetTextExtent(m_strXAxisTitle).cy;
        measure.DC().SelectObject(&turned);
        yBand = 2 * measure.DC().GetTextExtent(m_strYAxisTitle).cy;
        // The old font goes back before the two fonts are destroyed; they are declared after the
        // context and so end before it.
        measure.DC().SelectObject(old);
    }
    GetClientRect(&m_ClientRect);
    const CRect& c = m_ClientRect;
    // These stay empty when a child has no window, so it takes up no width or height below.
    CRect legend, strip;
    if (m_pLegend && m_pLegend->GetSafeHwnd())
        m_pLegend->GetWindowRect(&legend);
    if (m_pControl && m_pControl->GetSafeHwnd())
        m_pControl->GetWindowRect(&strip);
    const int lw = legend.Width();
    // For example, with an 800 x 600 client area, both bands 32, m_nStripBottom 48 and a legend
    // 150 wide, the plot runs from x = 33 to 649 and from y = 81 to 567.
    m_GraphRect = CRect(c.left + yBand + 1, c.top + m_nStripBottom + xBand + 1, c.right - lw - 1, c.bottom - 1 - xBand);
    // The plot is placed before its neighbours, because the strip and the legend line up with its
    // frame and read the frame's offsets after the move.
    m_pGraph->MoveWindow(m_GraphRect, TRUE);
    m_pGraph->UpdateWindow();
    if (m_pControl && m_pControl->GetSafeHwnd()) {
        m_pControl->MoveWindow(m_GraphRect.left + m_pGraph->GetFrameLeft(), c.top + 6, strip.Width(), strip.Height(),
                               TRUE);
        m_nStripBottom = 6 + strip.Height();
    }
    if (m_pLegend && m_pLegend->GetSafeHwnd())
        m_pLegend->MoveWindow(c.right - lw - 10, m_GraphRect.top + m_pGraph->GetFrameTop(), lw, legend.Height(), TRUE);
    m_nTitleBandHeight = m_nBottomBandHeight = xBand;
    m_nLeftBandWidth = yBand;
    // Fits on top of the plot: with a strip 42 high and a band of 32 it runs from 49 to 81, where
    // the plot of the example above begins.
    m_TitleBandRect = CRect(c.left + yBand, c.top + strip.Height() + 7, c.right - lw - 1, c.top + strip.Height() + 7 + xBand);
    m_BottomBandRect = CRect(c.left + yBand + 1, c.bottom - xBand, c.right - lw - 1, c.bottom);
    m_LeftBandRect = CRect(c.left, m_TitleBandRect.bottom, c.left + yBand, c.bottom - xBand);
}

// ---- chart callbacks ----------------------------------------------------------------------

int16_t CADViewer::GetDataCallback(int16_t row, int16_t column, double* value, intptr_t client)
{
    // Row is the point number, and column 0 asks for x, 1 for y. Returning 0 tells the chart there
    // is no value, and *value is then not written.
    auto* v = reinterpret_cast<CADViewer*>(client);
    float x = 0, y = 0;
    if (!v || !value || column < 0 || column > 1 || !v->GetPointXY(row, x, y))
        return 0;
    *value = column == 0 ? x : y;
    return 1;
}

int16_t CADViewer::GetLabelCallback(int16_t type, int16_t, char* text, int16_t size, intptr_t client)
{
    auto* v = reinterpret_cast<CADViewer*>(client);
    // Types other than 0, 5 and 6 leave this empty, and the chart still gets a valid blank label
    // with a result of 1.
    CString label;
    if (v && type == 0)
        label = "Allelic Discrimination";
    else if (v && type == 5)
        label = v->m_strXAxisTitle;
    else if (v && type == 6)
        label = v->m_strYAxisTitle;
    CopyText(text, size, label);
    return 1;
}

int16_t CADViewer::GetStringCallback(int16_t, char* text, int16_t size, intptr_t)
{
    // Writes an empty string for every index, so the caller's buffer never keeps old text.
    CopyText(text, size, "");
    return 1;
}
