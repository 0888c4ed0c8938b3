/*
 * Connects the allelic discrimination application to its shell: it supplies the menus and the read
 * profile, builds the result pages and runs the analysis. CreateViews makes the pages once and
 * ends with OnAnalyze, which creates the analysis object at its first run and then informs the
 * plot and the shell in a fixed order. Questions to the shell pass the address of a local variable
 * for the answer, so each local starts with a value that suits no answer.
 */
#include "ADInternal.h"

#include "ADAnalysis.h"
#include "ADResultsViewer.h"
#include "ADViewer.h"
#include "APUtil.h"
#include "IDC.h"
#include "IKX.h"
#include "IQZ.h"
#include "KVR2FileManager.h"
#include "MarkerRecord.h"
#include "MenuResources.h"
#include "Panel.h"
#include "ProbeRecord.h"
#include "RequestIds.h"
#include "RptSettings.h"

#include <cstring>

namespace orvex::ad {

namespace {

// Both application menus share this layout and differ only in the text of command 4000, which
// names the value on display.
std::vector<MenuTemplateItem> AnalysisMenu(const char* values)
{
    return {{MF_STRING, 5900, "&Analyze", {}},
            {MF_STRING, 5903, "A&nalysis Settings...", {}},
            {MF_SEPARATOR, 0, "", {}},
            {MF_POPUP, 0, "&Display", {{MF_STRING, 4000, values, {}}, {MF_STRING, 4006, "AD &Calls", {}}}},
            {MF_SEPARATOR, 0, "", {}},
            {MF_STRING, 4010, "&Omit Well", {}}};
}

void RegisterResources(const std::string& module)
{
    using orvex::fw::RegisterMenuResource;
    // Menu 130 serves documents without pre-read data and 131 those with it; GetApplicationMenuId
    // makes the choice.
    RegisterMenuResource(module, 130, AnalysisMenu("&Rn"));
    RegisterMenuResource(module, 131, AnalysisMenu("Delta &Rn"));
    const std::vector<MenuTemplateItem> exportMenu = {
        {MF_STRING, 4008, "&Sample Setup...", {}}, {MF_STRING, 4011, "&Calibration Data...", {}},
        {MF_SEPARATOR, 0, "", {}},                {MF_STRING, 4012, "S&pectra...", {}},
        {MF_STRING, 4002, "C&omponent...", {}},    {MF_STRING, 4003, "R&n...", {}},
        {MF_SEPARATOR, 0, "", {}},                {MF_STRING, 4009, "&Results...", {}}};
    // The two export menus have the same content, but both ids must be registered because
    // GetExportMenuId returns either. Commands 4011 and 4012 must match the ids that
    // OnApplicationCommand passes on.
    RegisterMenuResource(module, 144, exportMenu);
    RegisterMenuResource(module, 145, exportMenu);
    CADResultsViewer::RegisterResources(module);
    CADViewer::RegisterResources(module);
}

} // namespace

const orvex::ap::ApplicationDescription& Description()
{
    // Built at the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const orvex::ap::ApplicationDescription description{kAppTypeAllelic, kAppStampAnalysis,
                                                               "Allelic Discrimination", &RegisterResources};
    return description;
}

std::string CallText(int call, const CString& alleleX, const CString& alleleY, bool unknownIsUndetermined)
{
    switch (call) {
        case kADCallX:
            return alleleX;
        case kADCallY:
            return alleleY;
        case kADCallBoth:
            return "Both";
        case kADCallNTC:
            return "NTC";
        case kADCallUndetermined:
            return "Undetermined";
        default:
            // A code outside 0 to 4, such as -1, gives "Undetermined" or an empty text, as the
            // caller asks.
            return unknownIsUndetermined ? "Undetermined" : "";
    }
}

} // namespace orvex::ad

CADInternal::CADInternal(CXDispatch* shell, CPresentationGraphics* graphics) : CAPInternal(shell, graphics)
{
    m_nDisplayMode = 1;
    m_Selection.wellCount = 96;
}

CADInternal::~CADInternal() = default;

// Null until the first analysis has created the object. The cast is unchecked, so m_pAnalysis must
// hold nothing but a CADAnalysis.
CADAnalysis* CADInternal::GetAnalysis() const { return static_cast<CADAnalysis*>(m_pAnalysis); }

CXErr CADInternal::CreateApplication()
{
    const CXErr result = CAPInternal::CreateApplication();
    SendToShell(SH_CMD_SETINSPECTORMARKERMODE, 0, 1);
    return result;
}

BOOL CADInternal::SetSelection(const ONSELECTWELL* selection, BOOL store)
{
    if (store && selection)
        m_Selection = *selection;
    return store;
}

void CADInternal::OnSelectionChanged(const ONSELECTWELL& selection) { SetSelection(&selection, TRUE); }

// The base loads the application menu first, then the export menu: the
// document's pre-read state is asked for the first and kept for the second.
int CADInternal::GetApplicationMenuId() const
{
    BOOL preRead = FALSE;
    if (m_pShell)
        m_pShell->DoCommand(const_cast<CADInternal*>(this), SH_CMD_HASPREREADDATA, 0,
                            reinterpret_cast<intptr_t>(&preRead));
    // Kept so that GetExportMenuId answers for the same state: 131 goes with 144, and 130 with
    // 145.
    m_bPreReadMenus = preRead != 0;
    return m_bPreReadMenus ? 131 : 130;
}

int CADInternal::GetExportMenuId() const { return m_bPreReadMenus ? 144 : 145; }

void CADInternal::OnInitialUpdate(CWnd* window)
{
    (void)window;
    CreateViews();
}

int CADInternal::FrameCount(int well) const
{
    constexpr int kRawDataType = 34;
    return m_pFileManager ? m_pFileManager->GetDataCntInWell(well, kRawDataType) : 0;
}

void CADInternal::Create_TAGTPROTOCOL(TAGTPROTOCOL& protocol) { orvex::ap::MakeSingleReadProfile(protocol, 60); }

void CADInternal::CreateViews()
{
    // Without an application window the flag stays clear, so a later call can still build the
    // pages.
    if (m_bViewsCreated || !m_pAppWnd)
        return;
    m_bViewsCreated = 1;
    PlateReadPanels panels;
    if (!MakePlateReadPanels(panels))
        return;
    m_pResultsViewer = MakeResultsPage<CADResultsViewer>(panels, this, m_pShell);
    // The plot needs the renderer.
    if (m_pQZ && m_pGraphics)
        m_pViewer = MakeResultsPage<CADViewer>(panels, this, m_pQZ);
    TAGTPROTOCOL protocol;
    Create_TAGTPROTOCOL(protocol);
    std::vector<std::pair<const char*, IPanel*>> pages;
    // The plot comes first when there is one; without a renderer the report is the only results
    // page.
    if (m_pViewer)
        pages.emplace_back("Allelic Discrimination", m_pViewer);
    pages.emplace_back("Report", m_pResultsViewer);
    ShowPlateReadPanels(panels, protocol, pages);

    orvex::ap::WaitCursor wait;
    // Run last, when the pages exist to be filled. Zero lets the pre-read correction apply.
    OnAnalyze(0);
}

void CADInternal::OnAnalyzeCommand(intptr_t data) { OnAnalyze(static_cast<int32_t>(data)); }

void CADInternal::OnAnalyze(int32_t postReadOnly)
{
    int pre = 0, post = 0;
    SendToShell(SH_CMD_GETPREPOSTFLAGS, reinterpret_cast<intptr_t>(&pre), reinterpret_cast<intptr_t>(&post));
    // The plate read data is analysed first when there is a post-read. If that fails, the earlier
    // results and the pages stay as they were.
    if (m_pKX && post && !AnalyzePlateReadData())
        return;
    if (!m_pAnalysis)
        m_pAnalysis = new CADAnalysis(this, m_pShell);
    SendToShell(SH_CMD_SETANALYZED, 0, 0);
    m_pAnalysis->Analyze(postReadOnly);
    // The plot resets the calls it shows: the pages that the host fills
    // next must see the calls as they now are.
    if (m_pViewer)
        m_pViewer->OnAnalysisDone();
    SendToShell(SH_CMD_POPULATE, 0, 0);
    SendToShell(SH_CMD_RESULTSCHANGED, 0, 0);
}

bool CADInternal::GetAlleleNames(const char* marker, CString& alleleX, CString& alleleY)
{
    alleleX.clear();
    alleleY.clear();
    if (!marker)
        return false;
    TAGMARKER record;
    SendToShell(SH_CMD_GETWELLMARKER, reinterpret_cast<intptr_t>(marker), reinterpret_cast<intptr_t>(&record));
    // The record's name is still empty when the shell has filled in no marker; both allele names
    // are then empty too.
    if (record.name.empty())
        return false;
    const auto reporterOf = [this](const CString& detector) {
        TAGPROBE probe;
        probe.Clear();
        SendToShell(SH_CMD_GETDETECTORBYNAME, reinterpret_cast<intptr_t>(detector.c_str()),
                    reinterpret_cast<intptr_t>(&probe));
        return probe.reporter;
    };
    const CString first = reporterOf(record.detector1);
    const CString second = reporterOf(record.detector2);
    alleleX = record.detector1;
    alleleY = record.detector2;
    // Allele X is the one whose reporter sorts later, the same rule as in
    // CADWellResult::GetMarkerValues, so names and values stay paired. With reporters "FAM" and
    // "VIC" on detectors 1 and 2, the names are swapped and X is detector 2; equal reporters keep
    // the record's order.
    if (std::strcmp(first.c_str(), second.c_str()) < 0)
        std::swap(alleleX, alleleY);
    return true;
}

void CADInternal::OnReportSettings()
{
    if (m_pResultsViewer)
        m_pResultsViewer->ShowReportSettings();
}

bool CADInternal::OnApplicationCommand(UINT id, intptr_t data)
{
    (void)data;
    // This application's export menu has Calibration Data at 4011, Spectra at 4012.
    return OnPlateReadCommand(id, 4011, 4012, [this] {
        // The report page does the export, so the command has no effect before CreateViews has
        // made that page.
        if (m_pResultsViewer)
            m_pResultsViewer->ExportResults();
    });
}
