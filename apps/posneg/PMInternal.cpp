/*
 * Ties one plate read document to its plus/minus analysis, its menus and its tabs. The menu
 * templates and the library description are registered first, and the menu ids chosen in the
 * header refer to them. On the first initial update with an application window, CreateViews builds
 * the Report tab and then runs OnAnalyze, which has the analysis compute and afterwards tells the
 * shell to refresh. Requests to the shell pass addresses of local variables as integers, and the
 * shell writes its answers there.
 */
#include "PMInternal.h"

#include "APUtil.h"
#include "IDC.h"
#include "IKX.h"
#include "IQZ.h"
#include "KVR2FileManager.h"
#include "MenuResources.h"
#include "PMAnalysis.h"
#include "PMResultsViewer.h"
#include "Panel.h"
#include "RequestIds.h"

namespace orvex::pm {

namespace {

// Menus 130 and 131 differ only in valueItem, the text of command 4000, so one builder keeps their
// command ids the same.
std::vector<MenuTemplateItem> ApplicationMenu(const char* valueItem)
{
    return {{MF_STRING, 5900, "&Analyze", {}},
            {MF_STRING, 5903, "A&nalysis Settings...", {}},
            {MF_SEPARATOR, 0, "", {}},
            {MF_POPUP, 0, "&Display", {{MF_STRING, 4000, valueItem, {}}, {MF_STRING, 4006, "+/- &Calls", {}}}},
            {MF_SEPARATOR, 0, "", {}},
            {MF_STRING, 4010, "&Omit Well", {}}};
}

std::vector<MenuTemplateItem> ExportMenu(const char* resultsItem)
{
    return {{MF_STRING, 4008, "&Sample Setup...", {}}, {MF_STRING, 4012, "&Calibration Data...", {}},
            {MF_SEPARATOR, 0, "", {}},                {MF_STRING, 4011, "S&pectra...", {}},
            {MF_STRING, 4002, "C&omponent...", {}},    {MF_STRING, 4003, "R&n...", {}},
            {MF_SEPARATOR, 0, "", {}},                {MF_STRING, 4009, resultsItem, {}}};
}

// The ids must match GetApplicationMenuId and GetExportMenuId: 131 and 144 are used with pre-read
// data, 130 and 145 without.
void RegisterResources(const std::string& module)
{
    using orvex::fw::RegisterMenuResource;
    RegisterMenuResource(module, 130, ApplicationMenu("&Rn"));
    RegisterMenuResource(module, 131, ApplicationMenu("Delta &Rn"));
    RegisterMenuResource(module, 144, ExportMenu("&Results..."));
    RegisterMenuResource(module, 145, ExportMenu("&Results"));
    orvex::ap::RegisterReportSettingsTemplate(module, "Report Settings", CPMRptSettingsDlg::IDD,
                                              CPMResultsViewer::kColumns, false);
}

} // namespace

const orvex::ap::ApplicationDescription& Description()
{
    // Built at the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const orvex::ap::ApplicationDescription description{kAppTypePlusMinus, kAppStampAnalysis, "Plus/Minus",
                                                               &RegisterResources};
    return description;
}

} // namespace orvex::pm

CPMInternal::CPMInternal(CXDispatch* shell, CPresentationGraphics* graphics) : CAPInternal(shell, graphics)
{
    m_nDisplayMode = 1;
    ClearWellSelection(m_Selection, 96);
}

CPMInternal::~CPMInternal() = default;

CPMAnalysis* CPMInternal::GetAnalysis() const { return static_cast<CPMAnalysis*>(m_pAnalysis); }

CXErr CPMInternal::CreateApplication()
{
    CAPInternal::CreateApplication();
    SendToShell(SH_CMD_SETINSPECTORPOSNEGMODE, 0, 1);
    // OnAnalyze makes the analysis under the same test, so whichever runs first creates it and the
    // other keeps it.
    if (!m_pAnalysis)
        m_pAnalysis = new CPMAnalysis(this, m_pShell);
    return CXErr(0);
}

BOOL CPMInternal::SetSelection(const ONSELECTWELL* selection, BOOL store)
{
    if (store && selection)
        m_Selection = *selection;
    return store;
}

void CPMInternal::OnSelectionChanged(const ONSELECTWELL& selection) { SetSelection(&selection, TRUE); }

// Caches the pre-read state that the menu id getters test, so it has to run before the ids are
// asked for.
void CPMInternal::OnBeforeMenus()
{
    int preRead = 0;
    SendToShell(SH_CMD_HASPREREADDATA, 0, reinterpret_cast<intptr_t>(&preRead));
    m_bPreRead = preRead != 0;
}

// data is the address of an int that receives 1 or 0. Without an analysis the caller's value is
// left as it was.
void CPMInternal::OnCanAnalyze(intptr_t data)
{
    if (data && GetAnalysis())
        *reinterpret_cast<int*>(data) = GetAnalysis()->CheckPlateSetup(TRUE) ? 1 : 0;
}

void CPMInternal::OnInitialUpdate(CWnd* window)
{
    // The owner window is set before CreateViews, because CreateViews ends by running the
    // analysis.
    if (GetAnalysis())
        GetAnalysis()->m_hOwner = window->GetSafeHwnd();
    CreateViews();
}

void CPMInternal::OnReportSettings()
{
    if (m_pResultsViewer)
        m_pResultsViewer->OpenReportSettings();
}

void CPMInternal::CreateViews()
{
    if (m_bViewsCreated || !m_pAppWnd)
        return;
    m_bViewsCreated = 1;
    PlateReadPanels panels;
    if (!MakePlateReadPanels(panels))
        return;
    // The page must exist before ShowPlateReadPanels, which takes it as the Report tab, and before
    // OnAnalyze below has the shell populate the views.
    m_pResultsViewer = MakeResultsPage<CPMResultsViewer>(panels, this, m_pShell);
    TAGTPROTOCOL protocol;
    Create_TAGTPROTOCOL(protocol);
    ShowPlateReadPanels(panels, protocol, {{"Report", m_pResultsViewer}});

    orvex::ap::WaitCursor wait;
    OnAnalyze();
}

void CPMInternal::Create_TAGTPROTOCOL(TAGTPROTOCOL& protocol) { orvex::ap::MakeSingleReadProfile(protocol, 60); }

void CPMInternal::OnAnalyze()
{
    if (!m_pAnalysis && m_pShell)
        m_pAnalysis = new CPMAnalysis(this, m_pShell);
    if (!m_pShell || !m_pAnalysis || !m_pKX || !m_pFileManager)
        return;
    // The flags start at 0, so a request that writes nothing counts as a plate without a post
    // read.
    int pre = 0, post = 0, postReadOnly = 0;
    SendToShell(SH_CMD_GETPREPOSTFLAGS, reinterpret_cast<intptr_t>(&pre), reinterpret_cast<intptr_t>(&post));
    SendToShell(SH_CMD_ISPOSTREADONLY, 0, reinterpret_cast<intptr_t>(&postReadOnly));
    // With a post read, a failed AnalyzePlateReadData stops here: the analysis does not run and
    // the shell is not told of new results.
    if (post && !AnalyzePlateReadData())
        return;
    m_pAnalysis->Analyze(postReadOnly);
    // These notices follow Analyze because the views read its results when they populate.
    SendToShell(SH_CMD_SETANALYZED, 0, 0);
    SendToShell(SH_CMD_POPULATE, 0, 0);
    SendToShell(SH_CMD_RESULTSCHANGED, 0, 0);
}

bool CPMInternal::OnApplicationCommand(UINT id, intptr_t data)
{
    (void)data;
    // This application's export menu has Spectra at 4011, Calibration Data at 4012.
    return OnPlateReadCommand(id, 4012, 4011, [this] {
        if (m_pResultsViewer)
            m_pResultsViewer->ExportResults();
    });
}
