/*
 * Sets up a graph window and a control strip as children of one viewer panel, and answers the
 * graph's requests for values and texts. WM_CREATE leads to OnCreateViewer, which makes both
 * children and hands the graph three static callbacks together with the viewer's own pointer. The
 * values come from the plot buffer, which a derived class fills. A detector choice in the strip
 * returns through SelEndOkDetectorCombo and ends in the derived Populate. WM_DESTROY empties the
 * buffer and takes the children down.
 */
#include "QZStandardCurveViewer.h"

#include "ModuleScope.h"
#include "QZSharedViewer.h"

#include <cmath>

using orvex::fw::ResourceModuleScope;

namespace {

// Runs at static initialisation, so the layout is registered before ordinary code creates a
// viewer. The legend lines are 10 units high and start 14 apart, at 36, 50 and 64; a fourth would
// end at 88, past the strip's height of 86.
const bool g_template = [] {
    using K = ControlKind;
    DialogTemplate t;
    t.id = IDD_QZ_STDCURVE_CONTROL;
    t.child = true;
    t.size = CSize(96, 86);
    t.controls = {
        {K::Static, -1, "&Detector:", CRect(4, 6, 92, 14), 0},
        {K::ComboBox, IDC_QZ_STDCURVE_DETECTOR, "", CRect(4, 16, 92, 29), 0},
        {K::Static, IDC_QZ_STDCURVE_LINE1, "", CRect(4, 36, 92, 46), 0},
        {K::Static, IDC_QZ_STDCURVE_LINE2, "", CRect(4, 50, 92, 60), 0},
        {K::Static, IDC_QZ_STDCURVE_LINE3, "", CRect(4, 64, 92, 74), 0},
    };
    orvex::fw::RegisterDialogTemplate("qz", t);
    return true;
}();

} // namespace

// ---- control strip --------------------------------------------------------------

CQZStandardCurveViewerControl::CQZStandardCurveViewerControl(CQZStandardCurveViewer* viewer, CWnd* parent)
    : CDialog(IDD_QZ_STDCURVE_CONTROL, parent), m_pViewer(viewer)
{
    MapNotify(CBN_SELENDOK, IDC_QZ_STDCURVE_DETECTOR, [this] { OnSelEndOkDetector(); });
}

void CQZStandardCurveViewerControl::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_QZ_STDCURVE_DETECTOR, m_DetectorCombo);
    DDX_Control(dx, IDC_QZ_STDCURVE_LINE1, m_Line1Label);
    DDX_Control(dx, IDC_QZ_STDCURVE_LINE2, m_Line2Label);
    DDX_Control(dx, IDC_QZ_STDCURVE_LINE3, m_Line3Label);
    DDX_Text(dx, IDC_QZ_STDCURVE_LINE1, m_strLine1);
    DDX_Text(dx, IDC_QZ_STDCURVE_LINE2, m_strLine2);
    DDX_Text(dx, IDC_QZ_STDCURVE_LINE3, m_strLine3);
}

BOOL CQZStandardCurveViewerControl::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_DetectorCombo.ResetContent();
    return TRUE;
}

// Left empty because the base versions would end the dialog on Enter or Escape, while the strip
// has to stay as long as its viewer.
void CQZStandardCurveViewerControl::OnOK() {}
void CQZStandardCurveViewerControl::OnCancel() {}

void CQZStandardCurveViewerControl::OnSelEndOkDetector()
{
    if (m_pViewer)
        m_pViewer->SelEndOkDetectorCombo();
}

// ---- viewer ---------------------------------------------------------------------

CQZStandardCurveViewer::CQZStandardCurveViewer(CXDispatch* qz) : CQZViewerPanel(qz)
{
    m_strPanelTitle = "Standard Curve";
    m_strXAxisTitle = "Log C0";
    m_strYAxisTitle = "Ct";
    MapMessage(WM_CREATE, [this](WPARAM, LPARAM) { return LRESULT(OnCreateViewer()); });
    MapMessage(WM_DESTROY, [this](WPARAM, LPARAM) {
        OnDestroyViewer();
        return LRESULT(0);
    });
}

CQZStandardCurveViewer::~CQZStandardCurveViewer()
{
    delete m_pControl;
    m_Graph.DestroyWindow();
}

int CQZStandardCurveViewer::OnCreateViewer()
{
    if (OnCreate() != 0)
        return -1;
    {
        // The template was registered under "qz", so that module has to be in scope while the
        // dialog is created; the block ends the scope before the graph is made.
        ResourceModuleScope scope("qz");
        m_pControl = new CQZStandardCurveViewerControl(this, this);
        if (m_pControl->Create(IDD_QZ_STDCURVE_CONTROL, this))
            m_pControl->ShowWindow(SW_SHOW);
    }
    CRect client;
    GetClientRect(&client);
    m_Graph.Create(WS_CHILD | WS_VISIBLE, client, this, IDC_QZ_STDCURVE_GRAPH);
    m_Graph.Initialize(qzview::GraphicsOf(m_pQZ), 1, this);
    // The static callbacks have no object of their own; this pointer reaches them as their client
    // argument.
    m_Graph.SetClientCallBackPtr(reinterpret_cast<intptr_t>(this));
    m_Graph.SetGetDataCallBack(&CQZStandardCurveViewer::GetDataCallback);
    m_Graph.SetGetLabelCallBack(&CQZStandardCurveViewer::GetLabelCallback);
    m_Graph.SetGetStringCallBack(&CQZStandardCurveViewer::GetStringCallback);
    m_Graph.SetAttrLock(0);
    ManageGeometry();
    return 0;
}

void CQZStandardCurveViewer::OnDestroyViewer()
{
    OnDestroy();
    m_PlotBuffer.clear();
    m_Graph.DestroyWindow();
    if (m_pControl)
        m_pControl->DestroyWindow();
    // With the pointer cleared, the footer line comes out empty and the destructor's delete does
    // nothing.
    delete m_pControl;
    m_pControl = nullptr;
}

IPanel* CQZStandardCurveViewer::SearchID(int id) { return id == QZ_PANELID_STANDARDCURVE ? this : nullptr; }

CString CQZStandardCurveViewer::GetFooterDataLine()
{
    if (!m_pControl)
        return {};
    const CString name = m_pControl->GetCurrentDetectorName();
    CString line = "Detector: " + name;
    if (name != "All")
        line += ", " + m_pControl->GetLine1Text() + ", " + m_pControl->GetLine2Text() + ", " +
                m_pControl->GetLine3Text();
    return line;
}

void CQZStandardCurveViewer::SelEndOkDetectorCombo() { Populate(POPULATE_PRINT); }

int16_t CQZStandardCurveViewer::GetDataCallback(int16_t row, int16_t column, double* out, intptr_t client)
{
    auto* v = reinterpret_cast<CQZStandardCurveViewer*>(client);
    if (!v || !out || row < 0 || column < 0)
        return 0;
    // A row is one series with two values per well. With 96 wells, row 1, column 3 reads entry 3 +
    // 192 x 1 = 195, the y of that series' second point.
    const size_t at = static_cast<size_t>(column) + 2 * static_cast<size_t>(std::max(0, v->m_nWellCount)) * row;
    if (at >= v->m_PlotBuffer.size())
        return 0;
    const float value = v->m_PlotBuffer[at];
    if (value == qzview::kNoPoint || std::isnan(value))
        return 0;
    *out = value;
    return 1;
}

int16_t CQZStandardCurveViewer::GetLabelCallback(int16_t, int16_t, char* text, int16_t size, intptr_t)
{
    qzview::CopyText(text, size, "");
    return 1;
}

// 5 and 6 name the axes as the page's own titles do.
int16_t CQZStandardCurveViewer::GetStringCallback(int16_t code, char* text, int16_t size, intptr_t)
{
    // Literals that repeat the constructor's titles: a derived page that changes its axis titles
    // does not change what the graph gets here.
    qzview::CopyText(text, size, code == 0 ? "Standard Curve" : code == 5 ? "Log C0" : code == 6 ? "Ct" : "");
    return 1;
}
