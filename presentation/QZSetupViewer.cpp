/*
 * Lets the host's plate grid act as two tab panels. Both panel classes forward to the same
 * helpers: activation and deactivation ask the host to show or hide its grid, and printing asks it
 * to draw one landscape page. The panels differ in the grid view they request and in the file
 * manager that the setup panel fetches when it is built.
 */
#include "QZSetupViewer.h"

#include "IQZ.h"
#include "RequestIds.h"

namespace {

// Which of the host's plate grid views a panel asks for.
constexpr intptr_t kPlateGridSetup = 1;
constexpr intptr_t kPlateGridResults = 2;

CXDispatch* ShellOf(CXDispatch* qz)
{
    // The makers hand the presentation object over untyped; it is always one.
    auto* p = dynamic_cast<IQZ*>(qz);
    return p ? p->GetShellDispatch() : nullptr;
}

// Without a host the answer is -1 and nothing is sent, so the panels can call this with the null
// that ShellOf may give them.
CXErr Ask(CXDispatch* host, int32_t request, intptr_t param = 0, intptr_t data = 0)
{
    return host ? host->DoCommand(nullptr, request, param, data) : CXErr(-1);
}

// What both plate-grid panels do.
bool ShowPlateGrid(IPanel& panel, CXDispatch* host, intptr_t which)
{
    Ask(host, SH_CMD_SHOWPLATEGRID, which);
    // The call names the base class because a virtual call would re-enter the override that led
    // here and never end.
    return panel.IPanel::Activate();
}

void HidePlateGrid(IPanel& panel, CXDispatch* host)
{
    Ask(host, SH_CMD_HIDEPLATEGRID);
    panel.IPanel::Deactivate();
}

void OnePage(CPrintInfo* info)
{
    if (info)
        info->SetMaxPage(1);
}

// The plate grid is wider than high: the job's pages turn to landscape.
void Landscape(CDC* dc, CPrintInfo* info)
{
    if (!info)
        return;
    info->m_DevMode.dmOrientation = DMORIENT_LANDSCAPE;
    // The changed orientation reaches a device context that is already open only through ResetDC.
    if (dc)
        dc->ResetDC(&info->m_DevMode);
}

void PrintPlateGrid(CXDispatch* host, CDC* dc, CPrintInfo* info)
{
    Ask(host, SH_CMD_PRINTPLATEGRID, reinterpret_cast<intptr_t>(dc), reinterpret_cast<intptr_t>(info));
}

} // namespace

CQZSetupViewer::CQZSetupViewer(CXDispatch* qz) : m_pShell(ShellOf(qz)), m_pQZ(qz)
{
    m_Selection.wellCount = 96;
    // The host writes the pointer through the data word; with no host it stays null.
    Ask(m_pShell, SH_CMD_GETFILEMANAGER, 0, reinterpret_cast<intptr_t>(&m_pFileManager));
}

CQZSetupViewer::~CQZSetupViewer() = default;

void CQZSetupViewer::OnPreparePrinting(CPrintInfo* info) { OnePage(info); }
void CQZSetupViewer::OnBeginPrinting(CDC* dc, CPrintInfo* info) { Landscape(dc, info); }
void CQZSetupViewer::OnPrint(CDC* dc, CPrintInfo* info) { PrintPlateGrid(m_pShell, dc, info); }
bool CQZSetupViewer::Activate() { return ShowPlateGrid(*this, m_pShell, kPlateGridSetup); }
void CQZSetupViewer::Deactivate() { HidePlateGrid(*this, m_pShell); }

CQZResultsPanel::CQZResultsPanel(CXDispatch* qz) : m_pShell(ShellOf(qz)), m_pQZ(qz) {}

CQZResultsPanel::~CQZResultsPanel() = default;

void CQZResultsPanel::OnPreparePrinting(CPrintInfo* info) { OnePage(info); }
void CQZResultsPanel::OnBeginPrinting(CDC* dc, CPrintInfo* info) { Landscape(dc, info); }
void CQZResultsPanel::OnPrint(CDC* dc, CPrintInfo* info) { PrintPlateGrid(m_pShell, dc, info); }
bool CQZResultsPanel::Activate() { return ShowPlateGrid(*this, m_pShell, kPlateGridResults); }
void CQZResultsPanel::Deactivate() { HidePlateGrid(*this, m_pShell); }
IPanel* CQZResultsPanel::SearchID(int id) { return id == QZ_PANELID_RESULTS ? this : nullptr; }
