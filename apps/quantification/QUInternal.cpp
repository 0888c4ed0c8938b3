/*
 * Runs one quantification document: its menus, tab tree, default protocol and analysis sequence.
 * The first update sends the shell a data flag and then builds the views, which ends by running
 * the analysis. Answers from the shell come back through the address of a local, so a request left
 * unanswered leaves that local at its initial zero or null. The engine m_pKX computes the signals
 * and Cts first, and CQUAnalysis then turns them into curves and quantities. Menu commands work on
 * the state this leaves behind, mainly m_pResultsViewer.
 */
#include "QUInternal.h"

#include "APUtil.h"
#include "AcqData.h"
#include "IDC.h"
#include "IKX.h"
#include "IQZ.h"
#include "KVR2FileManager.h"
#include "MenuResources.h"
#include "Panel.h"
#include "QUAnalysis.h"
#include "QUPanels.h"
#include "RequestIds.h"
#include "RptSettings.h"
#include "Util.h"

#include <filesystem>

namespace orvex::qu {

namespace {

// Handed to the framework through Description(), which stores its address. The command ids must
// match those OnApplicationCommand handles; 4007 to 4009 must also stay consecutive, because the
// display mode is computed from the id.
void RegisterResources(const std::string& module)
{
    orvex::ap::RegisterReportSettingsTemplate(module);
    using orvex::fw::RegisterMenuResource;
    RegisterMenuResource(module, 131,
                         {{MF_STRING, 5900, "&Analyze", {}},
                          {MF_STRING, 5903, "A&nalysis Settings...", {}},
                          {MF_SEPARATOR, 0, "", {}},
                          {MF_POPUP,
                           0,
                           "&Display",
                           {{MF_STRING, 4007, "&Quantity", {}},
                            {MF_STRING, 4008, "Delta &Rn", {}},
                            {MF_STRING, 4009, "&Ct", {}}}},
                          {MF_SEPARATOR, 0, "", {}},
                          {MF_STRING, 4010, "&Omit Well", {}}});
    RegisterMenuResource(module, 133,
                         {{MF_STRING, 4005, "&Sample Setup...", {}},
                          {MF_STRING, 4006, "&Calibration Data...", {}},
                          {MF_SEPARATOR, 0, "", {}},
                          {MF_STRING, 4013, "S&pectra...", {}},
                          {MF_STRING, 4001, "C&omponent...", {}},
                          {MF_STRING, 4002, "&Delta Rn...", {}},
                          {MF_STRING, 4003, "C&t...", {}},
                          {MF_STRING, 4004, "D&issociation...", {}},
                          {MF_SEPARATOR, 0, "", {}},
                          {MF_STRING, 4012, "&Results...", {}}});
}

// The raw acquisition data of the wells.
constexpr int kRawDataType = 34;

} // namespace

const orvex::ap::ApplicationDescription& Description()
{
    static const orvex::ap::ApplicationDescription description{kAppTypeAbsoluteQuant, kAppStampAnalysis,
                                                               "Absolute Quantification", &RegisterResources};
    return description;
}

CString CallStackLogPath() { return (std::filesystem::path(GetSystemLogsFolder()) / "CallStackDump.dat").string(); }

// The text goes through "%s", so a percent sign in a traced line is written as it stands and not
// read as a format.
void Trace(const char* line) { WriteLog(false, CallStackLogPath(), "%s", line); }

} // namespace orvex::qu

using orvex::qu::Trace;

CQUInternal::CQUInternal(CXDispatch* shell, CPresentationGraphics* graphics) : CAPInternal(shell, graphics) {}

CQUInternal::~CQUInternal() = default;

// The static_cast holds because OnAnalyze puts a CQUAnalysis into m_pAnalysis; storing another
// type there would make this undefined behaviour.
CQUAnalysis* CQUInternal::GetAnalysis() const { return static_cast<CQUAnalysis*>(m_pAnalysis); }

CXErr CQUInternal::CreateApplication()
{
    Trace("CQUInternal::CreateApplication() : enter \n");
    const CXErr result = CAPInternal::CreateApplication();
    Trace("CQUInternal::CreateApplication() : exit \n");
    return result;
}

void CQUInternal::OnInitialUpdate(CWnd* window)
{
    (void)window;
    // The flag goes first: CreateViews ends with OnAnalyze, which asks the shell for its data
    // flags.
    RefreshDataFlag();
    CreateViews();
}

void CQUInternal::RefreshDataFlag()
{
    int count = 0;
    const int wells = m_pFileManager ? m_pFileManager->GetPlateSize() : 0;
    // The loop stops at the first well that has frames, so what is sent is that well's count and
    // not a total: if well 1 is empty and well 2 has 40 frames, 40 goes out. No file manager means
    // no wells, and 0 is sent.
    for (int w = 1; w <= wells && count == 0; ++w)
        count = FrameCount(w);
    SendToShell(SH_CMD_SETDATAFLAG, 0, count);
}

int CQUInternal::FrameCount(int well) const
{
    return m_pFileManager ? m_pFileManager->GetDataCntInWell(well, orvex::qu::kRawDataType) : 0;
}

bool CQUInternal::HasFrames(int well) const
{
    // The first frame's reading, not a count of them all, looked up in
    // place: every cell asks on every repaint.
    const CAcqDataComp* block = m_pFileManager ? m_pFileManager->GetAcqDataBlock(orvex::qu::kRawDataType) : nullptr;
    // The range test comes before the cast, since a number above 0xFFFF would wrap to another
    // well: 65537 would ask for well 1. A missing block also counts as no frames.
    return block && well >= 0 && well <= 0xFFFF &&
           block->GetRecord(0, block->GetWellIndex(static_cast<uint16_t>(well))) != nullptr;
}

void CQUInternal::AddTab(IPanel* tabs, const char* label, IPanel* panel)
{
    orvex::qu::AddTabToPanel(tabs, label, panel);
}

void CQUInternal::CreateViews()
{
    Trace("CQUInternal::CreateViews() : enter \n");
    // Later calls return here, and so does a call before the application window exists; the latter
    // leaves m_bViewsCreated at 0, so a later call can still build the views.
    if (m_bViewsCreated || !m_pAppWnd)
        return;
    Trace("CQUInternal::CreateViews() : inside create branch \n");
    m_bViewsCreated = 1;
    CRect r;
    m_pAppWnd->GetClientRect(&r);
    if (r.Width() <= 0 || r.Height() <= 0)
        return;

    IDC* instrumentPlugIn = nullptr;
    Trace("CQUInternal::CreateViews() : m_pShellDispatch->DoCommand(this,SH_CMD_GETDC,0,(long)&pDCDispatch);\n");
    // If the pointer comes back null, the Instrument tab is left out further down.
    SendToShell(SH_CMD_GETDC, 0, reinterpret_cast<intptr_t>(&instrumentPlugIn));

    IPanel* main = nullptr;
    IPanel* setupTab = nullptr;
    IPanel* resultsTab = nullptr;
    IPanel* setupGrid = nullptr;
    IPanel* plate = nullptr;
    IPanel* spectra = nullptr;
    IPanel* mc = nullptr;
    IPanel* amp = nullptr;
    IPanel* melting = nullptr;
    // A panel is a child of its parent; without the parent there is no
    // panel (a parentless one would be a stray top-level window).
    using Maker = CXErr (IQZ::*)(const RECT&, CWnd*, IPanel**);
    // Calls one of the IQZ creation methods through a member pointer. Its error code is not used:
    // out staying null is the sign that there is no panel. That passes down the tree, so without
    // main neither setupTab nor resultsTab is made, and none of their children.
    auto make = [&](const char* trace, Maker maker, CWnd* parent, IPanel*& out) {
        Trace(trace);
        if (m_pQZ && parent)
            (m_pQZ->*maker)(r, parent, &out);
    };
    // Parents must be made before their children, because each call reads the parent's pointer at
    // that moment.
    make("CQUInternal::CreateViews() : m_pQZDispatch->CreateTabPanel(r, m_pAppWnd,\t(IPanel**)&main);\n",
         &IQZ::CreateTabPanel, m_pAppWnd, main);
    make("m_pQZDispatch->CreateTabPanel(r,\tmain, (IPanel**)&pSetupTAB); \n", &IQZ::CreateTabPanel, main, setupTab);
    make("m_pQZDispatch->CreateTabPanel(r,\tmain, (IPanel**)&pResultsTAB); \n", &IQZ::CreateTabPanel, main,
         resultsTab);
    make("m_pQZDispatch->CreateSetupViewer(r, pSetupTAB, (IPanel**)&pSetupPlateGrid); \n", &IQZ::CreateSetupViewer,
         setupTab, setupGrid);
    make("m_pQZDispatch->CreateResultsPanel(r,\tpResultsTAB,(IPanel**)&plate); \n", &IQZ::CreateResultsPanel,
         resultsTab, plate);
    make("m_pQZDispatch->CreateSpectralViewer(r,\tpResultsTAB,(IPanel**)&spectra);\n", &IQZ::CreateSpectralViewer,
         resultsTab, spectra);
    make("m_pQZDispatch->CreateMCViewer;\n", &IQZ::CreateMCViewer, resultsTab, mc);
    make("m_pQZDispatch->CreateClippedViewer;\n", &IQZ::CreateClippedViewer, resultsTab, amp);
    make("m_pQZDispatch->CreateMeltingViewer;\n", &IQZ::CreateMeltingViewer, resultsTab, melting);

    Trace("CreateStdCurveViewer;\n");
    IPanel* standardCurve = resultsTab ? orvex::qu::CreateStandardCurvePanel(this, m_pQZ, r, resultsTab) : nullptr;
    Trace("report = new CQUResultsViewer(this,m_pShellDispatch);;\n");
    Trace("report->Create(_T(),WS_CHILD,r,pResultsTAB);;\n");
    IPanel* report = resultsTab ? orvex::qu::CreateReportPanel(this, m_pShell, r, resultsTab) : nullptr;
    Trace("\tm_pResultsViewer = (CQUResultsViewer*)report;;;\n");
    // OnReportSettings and the results export (4012) reach the Report tab through this pointer;
    // they do nothing while it is null.
    m_pResultsViewer = report;

    // A freshly cleared record (17 stages, ramps 100, Z400 emulation on,
    // melting from 60.0 degrees), then the quantification defaults.
    TAGTPROTOCOL protocol;
    Trace("\tbefore Create_TAGTPROTOCOL\n");
    Create_TAGTPROTOCOL(protocol);
    Trace("\tafter Create_TAGTPROTOCOL\n");
    Trace("\tbefore m_pShellDispatch->DoCommand(this, SH_CMD_SETTHERMALPROTOCO\n");
    SendToShell(SH_CMD_SETTHERMALPROTOCO, 2001, reinterpret_cast<intptr_t>(&protocol));
    Trace("\tbefore m_pShellDispatch->DoCommand(this, SH_CMD_SETRUNTYPE, 0, (LPARAM)kMartenRealTime )\n");
    constexpr intptr_t kMartenRealTime = 1;
    SendToShell(SH_CMD_SETRUNTYPE, 0, kMartenRealTime);

    IPanel* instrument = nullptr;
    if (instrumentPlugIn) {
        Trace("\tbefore instrument = pDCDispatch->CreatePanel( (void*)main, m_pShellDispatch ); )\n");
        instrument = instrumentPlugIn->CreatePanel(main, m_pShell);
        Trace("\tafter instrument = pDCDispatch->CreatePanel( (void*)main, m_pShellDispatch ); )\n");
    }

    Trace("main->AddTab( _T('Setup'), pSetupTAB );\n");
    AddTab(main, "Setup", setupTab);
    Trace("pSetupTAB->AddTab( _T('Plate'), pSetupPlateGrid );\n");
    AddTab(setupTab, "Plate", setupGrid);
    if (instrument) {
        Trace("main->AddTab( _T('Instrument'), instrument );\n");
        AddTab(main, "Instrument", instrument);
    }
    Trace("main->AddTab( _T('Results'), pResultsTAB );\n");
    AddTab(main, "Results", resultsTab);
    const struct {
        const char* trace;
        const char* label;
        IPanel* panel;
    } results[] = {
        {"main->AddTab( _T('Plate'), plate );\n", "Plate", plate},
        {"main->AddTab( _T('Spectra'), spectra );\n", "Spectra", spectra},
        {"main->AddTab( _T('Component'), mc );\n", "Component", mc},
        {"main->AddTab( _T('Amplification Plot'), amp );\n", "Amplification Plot", amp},
        {"main->AddTab( _T('Standard Curve'), std );\n", "Standard Curve", standardCurve},
        {"main->AddTab( _T('Dissociation'), melting );\n", "Dissociation", melting},
        {"main->AddTab( _T('Report'), report );\n", "Report", report},
    };
    for (const auto& tab : results) {
        Trace(tab.trace);
        AddTab(resultsTab, tab.label, tab.panel);
    }

    Trace("m_pShellDispatch->DoCommand(this,SH_CMD_SETMAINPANEL,wParam,(long)((IPanel*)main));\n");
    // The main panel is handed over once its tabs are in place. The second argument depends on the
    // instrument panel: 0 with one, 0xFF00 without.
    SendToShell(SH_CMD_SETMAINPANEL, instrument ? 0 : 0xFF00, reinterpret_cast<intptr_t>(main));

    {
        orvex::ap::WaitCursor wait;
        Trace("OnAnalyze\n");
        OnAnalyze();
    }
    Trace("CQUInternal::CreateViews() : exit \n");
}

void CQUInternal::Create_TAGTPROTOCOL(TAGTPROTOCOL& protocol)
{
    Trace("CQUInternal::Create_TAGTPROTOCOL() : enter \n");
    // Only three stages are written; appendMelting, z400Emulation and the other stages keep what
    // the caller's record held, so the caller must start from a fresh one.
    protocol.reserved = 0;
    protocol.stageCount = 3;
    protocol.sampleVolume = 50;
    const auto step = [](TAGTSTEP& s, uint16_t temperature, uint16_t hold) {
        s.flags = 4;
        s.ramp = 100;
        s.temperature = temperature;
        s.holdTime = hold;
        s.extensionTemp = 0;
        s.extensionTime = 0;
    };
    const auto stage = [](TAGTCYCLE& c, uint32_t cycling, uint16_t repetitions, uint16_t steps) {
        c.cyclingFlag = cycling;
        c.repetitions = repetitions;
        c.stepCount = steps;
    };
    stage(protocol.stages[0], 0, 1, 1);
    step(protocol.stages[0].steps[0], 500, 120);
    stage(protocol.stages[1], 0, 1, 1);
    step(protocol.stages[1].steps[0], 950, 600);
    // The only stage flagged as cycling: its two steps are repeated 40 times, while the two stages
    // before it run once.
    stage(protocol.stages[2], 1, 40, 2);
    step(protocol.stages[2].steps[0], 950, 15);
    step(protocol.stages[2].steps[1], 600, 60);
    Trace("CQUInternal::Create_TAGTPROTOCOL() : exit \n");
}

void CQUInternal::OnAnalyze()
{
    if (!m_pShell)
        return;
    int finished = 0, data2 = 0, data = 0;
    SendToShell(SH_CMD_ISRUNFINISHED, 0, reinterpret_cast<intptr_t>(&finished));
    SendToShell(SH_CMD_GETDATAFLAG2, 0, reinterpret_cast<intptr_t>(&data2));
    SendToShell(SH_CMD_GETDATAFLAG, 0, reinterpret_cast<intptr_t>(&data));
    const bool anyData = data != 0 || data2 != 0;
    // The plate setup is checked only when data is set, not for data2 alone. A non-zero code stops
    // everything before the engine runs, so the earlier results stay as they were and the views
    // are not told of a change.
    if (m_pKX && data != 0) {
        int code = 0;
        SendToShell(SH_CMD_CHECKPLATESETUP, reinterpret_cast<intptr_t>(&code), 0);
        if (code != 0) {
            ShowPlateSetupMessage(code);
            return;
        }
    }
    // The steps run in this order, and CallCts comes last and only for a finished run. It has to
    // precede the quantification below, which works from the Cts the engine has called.
    if (m_pKX && anyData) {
        m_pKX->PrepareAnalysis(nullptr);
        m_pKX->Multicomponent(nullptr);
        m_pKX->BuildReporterMatrices(nullptr, true);
        m_pKX->ComputeMelting(nullptr);
        if (finished)
            m_pKX->CallCts(nullptr);
    }
    // Made on the first finished run with data and reused afterwards. For a run still going, the
    // engine's signals are refreshed but no new curves or quantities are computed.
    if (finished && anyData) {
        if (!m_pAnalysis)
            m_pAnalysis = new CQUAnalysis(this, m_pShell);
        m_pAnalysis->Analyze(0);
    }
    if (anyData) {
        SendToShell(SH_CMD_SETANALYZED, 0, 0);
        SendToShell(SH_CMD_POPULATE, 0, 2);
        SendToShell(SH_CMD_RESULTSCHANGED, 0, 0);
    }
}

void CQUInternal::OnReportSettings()
{
    if (m_pResultsViewer)
        orvex::qu::OpenReportSettings(m_pResultsViewer);
}

bool CQUInternal::OnApplicationCommand(UINT id, intptr_t data)
{
    (void)data;
    static constexpr ExportCommand kExports[] = {
        {4001, SH_CMD_EXPORTCOMPONENT, 0},  {4002, SH_CMD_EXPORTDELTARN, 1},      {4003, SH_CMD_EXPORTCT, 0},
        {4004, SH_CMD_EXPORTDISSOCIATION, 0}, {4005, SH_CMD_EXPORTSAMPLESETUP, 0}, {4006, SH_CMD_EXPORTCALIBRATION, 0},
        {4013, SH_CMD_EXPORTSPECTRA, 0},
    };
    if (SendExportCommand(id, kExports))
        return true;
    switch (id) {
        case 4007:
        case 4008:
        case 4009:
            // The offset gives the mode: 4007 (Quantity) is 0, 4008 (Delta Rn) is 1 and 4009 (Ct)
            // is 2.
            SetDisplayMode(static_cast<int>(id) - 4007);
            return true;
        case 4012:
            if (m_pResultsViewer)
                orvex::qu::ExportResults(m_pResultsViewer);
            return true;
        default:
            // 4011 and everything else: nothing, silently.
            return false;
    }
}
