/*
 * Shows a graph's four types as radio buttons and applies the chosen one on OK. The layout is
 * registered under its id during static initialization. OnInitDialog reads m_pGraph, so it must be
 * set before the dialog opens. m_nSelection is an index into kTypes, not a graph type.
 */
#include "DialogGraphType.h"

#include "Controls.h"
#include "QZGraph.h"

namespace {

const bool g_template = [] {
    DialogTemplate t;
    t.id = IDD_QZ_GRAPH_TYPE;
    t.caption = "Graph - Type";
    t.size = CSize(150, 110);
    t.controls = {
        {ControlKind::GroupBox, IDC_QZ_TYPE_OPTIONS, "Options", CRect(7, 7, 85, 103), 0},
        {ControlKind::RadioButton, IDC_QZ_TYPE_LINE, "Line", CRect(15, 20, 77, 38), ctl::GROUP},
        {ControlKind::RadioButton, IDC_QZ_TYPE_BAR, "Bar", CRect(15, 40, 77, 58), 0},
        {ControlKind::RadioButton, IDC_QZ_TYPE_SCATTER, "Scatter", CRect(15, 60, 77, 78), 0},
        {ControlKind::RadioButton, IDC_QZ_TYPE_3D, "3D", CRect(15, 80, 77, 98), 0},
        {ControlKind::Button, IDOK, "OK", CRect(93, 7, 143, 21), ctl::DEFAULT | ctl::GROUP},
        {ControlKind::Button, IDCANCEL, "Cancel", CRect(93, 25, 143, 39), 0},
    };
    orvex::fw::RegisterDialogTemplate("qz", t);
    return true;
}();

} // namespace

CDialogGraphType::CDialogGraphType(CWnd* parent) : CDialog(IDD_QZ_GRAPH_TYPE, parent)
{
    // A click updates m_nSelection at once, but the graph keeps its type until OnOK.
    MapNotifyRange(BN_CLICKED, IDC_QZ_TYPE_LINE, IDC_QZ_TYPE_3D, [this](int) { UpdateData(TRUE); });
}

void CDialogGraphType::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Radio(dx, IDC_QZ_TYPE_LINE, m_nSelection);
}

BOOL CDialogGraphType::OnInitDialog()
{
    m_nSelection = -1;
    if (m_pGraph) {
        int current = -1;
        m_pGraph->GetGraphType(current);
        // The button ids are consecutive and in kTypes order, so i serves both. A current type of
        // 0 matches kTypes[1] and selects Bar.
        for (int i = 0; i < 4; ++i) {
            if (CWnd* button = GetDlgItem(IDC_QZ_TYPE_LINE + i))
                button->EnableWindow(m_pGraph->CanDoGraphType(kTypes[i]) ? TRUE : FALSE);
            if (kTypes[i] == current)
                m_nSelection = i;
        }
    }
    UpdateData(FALSE);
    return TRUE;
}

void CDialogGraphType::OnOK()
{
    UpdateData(TRUE);
    // With no button selected the index is -1, which must not reach kTypes.
    if (m_pGraph && m_nSelection >= 0 && m_nSelection < 4)
        m_pGraph->SetGraphType(kTypes[m_nSelection]);
    EndDialog(IDOK);
}
