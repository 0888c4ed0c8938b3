/*
 * Runs the amplification page: it asks the host for run state, detectors and settings, fills one
 * buffer with Rn, delta Rn or Ct values, and answers the chart's callbacks from it. Populate
 * decides whether a refill is due, PopulateHelper picks the plot and calls the matching fill, and
 * the graph then reads the buffer through GraphData, GraphLabel and GraphString. Threshold changes
 * travel from the bar to the control and on to the host. Graph and control exist only between
 * creation and destruction of the page, so most methods check them for null.
 */
#include "QZAmpViewer.h"

#include "AcqData.h"
#include "CLocale.h"
#include "KVR2FileManager.h"
#include "KXResults.h"
#include "ModuleScope.h"
#include "Profile.h"
#include "QZAmpViewerControl.h"
#include "QZInternal.h"
#include "RequestIds.h"
#include "ScrollView.h"
#include "Util.h"

#include <QWidget>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace {

// The static local registers the class once, on the first call, with a factory that builds a
// viewer without a host.
const CRuntimeClass* AmpViewerClass()
{
    static const CRuntimeClass* cls =
        CRuntimeClass::Register("CQZAmpViewer", [] { return new CQZAmpViewer(nullptr); });
    return cls;
}

// Calls AmpViewerClass while the module's statics are set up, so the class is registered before a
// viewer has been made.
[[maybe_unused]] const CRuntimeClass* const g_registered = AmpViewerClass();

constexpr UINT kGraphId = 130;
// A cycle whose reading has not arrived yet: the lowest single-precision
// value, which the chart draws as no point.
constexpr float kNotRead = -FLT_MAX;
// The largest finite float written as a double, so profile values read as doubles can be checked
// before they reach the axis.
constexpr double kFloatLimit = 3.4028234663852886e38;
// The Ct plot's marker shapes, series by series.
constexpr int kCtShapes[11] = {1, 4, 5, 6, 2, 3, 7, 8, 9, 10, 24};

constexpr const char* kSection = "RealTime";

bool SameText(const CString& a, const CString& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

// The whole text as a number (blanks around it allowed).
bool ReadNumber(const CString& text, double& value)
{
    // strtod takes its decimal sign from the current locale, so the conversion runs inside this
    // scope.
    CLocaleScope c;
    const char* s = text.c_str();
    char* end = nullptr;
    value = std::strtod(s, &end);
    if (end == s)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    // Trailing text refuses the number: "10.0 " is accepted, "10.0x" is not, though value has been
    // overwritten by then. An infinity passes here and is left to the caller's range check.
    return *end == '\0' && !std::isnan(value);
}

void Put(char* buffer, int16_t size, const char* format, int value)
{
    // A negative size would turn into a huge one in the cast, so it is stopped first. Within size,
    // snprintf cuts long text and still ends it with a zero.
    if (buffer && size > 0)
        std::snprintf(buffer, static_cast<size_t>(size), format, value);
}

void PutText(char* buffer, int16_t size, const char* text)
{
    if (buffer && size > 0)
        std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
}

} // namespace

CQZAmpViewer::CQZAmpViewer(CXDispatch* qz) : CQZViewerPanel(qz)
{
    // The host writes the address of its settings map into the member. Without a shell the member
    // is not filled here, which is why the lookups test it.
    if (m_pShell)
        m_pShell->DoCommand(m_pQZ, SH_CMD_GETANALYSISSETTINGSMAP, 0, reinterpret_cast<intptr_t>(&m_pAnalysisMap));
    m_strPanelTitle = qz::kPlotDeltaRn;
    m_strXAxisTitle = "Cycle Number";
    m_strYAxisTitle = "Delta Rn";
    // An answer of -1 from OnAmpCreate goes back through WM_CREATE and makes the window's creation
    // fail.
    MapMessage(WM_CREATE, [this](WPARAM, LPARAM) { return LRESULT(OnAmpCreate()); });
    MapMessage(WM_DESTROY, [this](WPARAM, LPARAM) {
        OnAmpDestroy();
        return LRESULT(0);
    });
    MapOnSize();
}

CQZAmpViewer::~CQZAmpViewer()
{
    // The control and the graph were both given a pointer to this viewer, so they go while its
    // members still exist.
    m_pControl.reset();
    m_pGraph.reset();
}

const CRuntimeClass* CQZAmpViewer::GetRuntimeClass() const { return AmpViewerClass(); }

// ---- creation ----------------------------------------------------------------------------------

bool CQZAmpViewer::Init()
{
    // Only the object is made here; OnAmpCreate later gives this same graph its window and
    // callbacks.
    InstantiateGraph();
    m_pGraph->EnableRealTimeSupport(true);
    return true;
}

void CQZAmpViewer::InstantiateGraph() { m_pGraph = std::make_unique<CQZAmpGraph>(this); }

void CQZAmpViewer::InstantiateViewerControl(bool flag, CQZAmpViewer* viewer)
{
    m_pControl = std::make_unique<CQZAmpViewerControl>(flag, viewer, IDD_QZ_AMP_CONTROL);
    // If the dialog can't be created the control object stays without a window, so a non-null
    // m_pControl does not prove there is one.
    if (m_pControl->Create(IDD_QZ_AMP_CONTROL, this)) {
        // Drawn whole by itself: the page redraws it from its own painting,
        // which must not paint the page again.
        if (QWidget* w = m_pControl->GetWidget())
            w->setAutoFillBackground(true);
        m_pControl->ShowWindow(SW_SHOW);
    }
}

int CQZAmpViewer::OnAmpCreate()
{
    if (OnCreate() != 0)
        return -1;
    {
        ResourceModuleScope scope("qz");
        InstantiateViewerControl(IsAnalyzeEnabled(), this);
    }
    // Init normally made the graph already; replacing it here would lose the real-time support
    // enabled there.
    if (!m_pGraph)
        InstantiateGraph();
    CPresentationGraphics* graphics = nullptr;
    // The cast gives null for a host of another type as well as for no host, and the application's
    // own renderer binding is used then. The pointer is borrowed in both cases.
    if (auto* qz = dynamic_cast<CQZInternal*>(m_pQZ))
        graphics = qz->GetPresentationGraphics();
    if (!graphics)
        graphics = GetPresentationApp().m_pGraphics.get();
    CRect client;
    GetClientRect(&client);
    if (m_pGraph->Create(WS_CHILD | WS_VISIBLE, client, this, kGraphId)) {
        m_pGraph->Initialize(graphics, 2, this);
        // The callbacks are static and get the viewer back by casting this number to
        // CQZAmpViewer*. It has to be made from exactly that type, as no base-class adjustment
        // happens on the way.
        m_pGraph->SetClientCallBackPtr(reinterpret_cast<intptr_t>(this));
        m_pGraph->SetGetDataCallBack(&CQZAmpViewer::GraphData);
        m_pGraph->SetGetLabelCallBack(&CQZAmpViewer::GraphLabel);
        m_pGraph->SetGetStringCallBack(&CQZAmpViewer::GraphString);
        m_pGraph->InitAxisFormat();
        m_pGraph->SetPlotType(AMP_PLOT_DELTA_RN);
    }
    ManageGeometry();
    return 0;
}

void CQZAmpViewer::OnAmpDestroy()
{
    OnDestroy();
    // The windows are destroyed before the objects that handle their messages. After the resets,
    // the null checks elsewhere turn later calls into no-ops.
    if (m_pGraph)
        m_pGraph->DestroyWindow();
    if (m_pControl)
        m_pControl->DestroyWindow();
    m_pControl.reset();
    m_pGraph.reset();
}

// ---- panel operations ----------------------------------------------------------------------------

bool CQZAmpViewer::Activate()
{
    if (m_pShell)
        m_pShell->DoCommand(m_pQZ, SH_CMD_SHOWPLATEGRIDFIXED, 3, 150);
    // The page is shown only after its data is in place, and stays as it was if the refill reports
    // failure.
    const bool populated = Populate(POPULATE_ACTIVATE);
    if (populated)
        ShowWindow(SW_SHOW);
    if (m_pControl)
        m_pControl->ShowAnalysisSettingsFromDocumentMap();
    UpdateEnabledControls();
    return populated;
}

void CQZAmpViewer::Deactivate()
{
    if (m_pShell)
        m_pShell->DoCommand(m_pQZ, SH_CMD_HIDEPLATEGRID, 0, 0);
    ShowWindow(SW_HIDE);
}

void CQZAmpViewer::OnSelectWell(ONSELECTWELL* selection, bool store)
{
    // Without store the selection passed in is ignored and the refill runs on the one kept
    // earlier.
    if (store && selection)
        m_Selection = *selection;
    Populate(POPULATE_SELECTION);
}

CQZGraph* CQZAmpViewer::GetGraphPtr() { return m_pGraph.get(); }
CDialog* CQZAmpViewer::GetViewerControlPtr() { return m_pControl.get(); }
IPanel* CQZAmpViewer::SearchID(int id) { return id == QZ_PANELID_AMPLIFICATION ? this : nullptr; }

void CQZAmpViewer::SetThresholdBar(float threshold)
{
    if (m_pGraph)
        m_pGraph->SetThreshold(threshold);
}

void CQZAmpViewer::EnableAnalysis(bool enable)
{
    if (m_pControl)
        m_pControl->EnableAnalyzeControl(enable ? 1 : 0);
    if (!m_pGraph)
        return;
    // The bar shows red while an analysis is pending.
    if (enable != m_pGraph->IsThresholdDirty()) {
        m_pGraph->SetThresholdDirty(enable);
        Invalidate(TRUE);
        m_pGraph->Invalidate(TRUE);
    }
}

// ---- host requests ---------------------------------------------------------------------------

int CQZAmpViewer::AskInt(int32_t request)
{
    // Stays 0 when there is no shell or the request isn't answered, which the callers read as
    // "no". The host writes an int here; SH_CMD_ISRUNNING is answered into a single byte and is
    // therefore asked separately.
    int value = 0;
    if (m_pShell)
        m_pShell->DoCommand(m_pQZ, request, 0, reinterpret_cast<intptr_t>(&value));
    return value;
}

// These three ask the host each time and also store the answer in the member, so a call changes
// the state PopulateHelper starts from.
bool CQZAmpViewer::IsAnalyzeEnabled() { return (m_nDataFlag = AskInt(SH_CMD_GETDATAFLAG)) != 0; }
bool CQZAmpViewer::IsAnalyzed() { return (m_nAnalysed = AskInt(SH_CMD_ISANALYZED)) != 0; }
bool CQZAmpViewer::IsRealTimeReady() { return (m_nDataFlag2 = AskInt(SH_CMD_GETDATAFLAG2)) != 0; }

void CQZAmpViewer::Analyze()
{
    if (m_pShell)
        m_pShell->DoCommand(m_pQZ, SH_CMD_ANALYZE, 0, 0);
}

void CQZAmpViewer::AsyncAnalysisSettings(bool changed)
{
    if (changed && m_pShell)
        m_pShell->DoCommand(m_pQZ, SH_CMD_RESULTSCHANGED, 0, 1);
}

CAnalysisSettingsDetectorMap* CQZAmpViewer::GetAnalysisSettingsDetectorMapPtr()
{
    // Asked for on each call, unlike the map pointer fetched once in the constructor; null without
    // a shell.
    CAnalysisSettingsDetectorMap* holder = nullptr;
    if (m_pShell)
        m_pShell->DoCommand(m_pQZ, SH_CMD_GETANALYSISSETTINGS, 0, reinterpret_cast<intptr_t>(&holder));
    return holder;
}

void CQZAmpViewer::EngageHorizontalDragCursor(int on)
{
    if (m_pShell)
        m_pShell->DoCommand(m_pQZ, SH_CMD_SETDRAGCURSOR, 0, on);
}

void CQZAmpViewer::EngageLockedHorizontalDragCursor(int on)
{
    if (m_pShell)
        m_pShell->DoCommand(m_pQZ, SH_CMD_SETLOCKEDDRAGCURSOR, 0, on);
}

bool CQZAmpViewer::SetCurrentDetector(CString name)
{
    // Preset to 1, so the choice counts as successful unless the host clears it.
    uint8_t found = 1;
    if (m_pShell)
        m_pShell->DoCommand(m_pQZ, SH_CMD_SELECTANALYSISDETECTOR, reinterpret_cast<intptr_t>(&name),
                            reinterpret_cast<intptr_t>(&found));
    return found != 0;
}

CStringList CQZAmpViewer::DocumentDetectorNames()
{
    CStringList names;
    if (m_pShell)
        m_pShell->DoCommand(m_pQZ, SH_CMD_GETDOCDETECTORNAMES, reinterpret_cast<intptr_t>(&names), 0);
    return names;
}

int CQZAmpViewer::PlateWellCount() const
{
    if (!m_pFileManager)
        return 0;
    // The smaller of the two counts, never below 0. Because it is 0 without a file manager, loops
    // over the wells can use m_pFileManager without testing it.
    return std::max(0, std::min(m_nWellCount, m_pFileManager->GetPlateSize()));
}

bool CQZAmpViewer::IsAbsoluteQuantification() const { return m_pFileManager && m_pFileManager->IsAQ(); }

// ---- settings -----------------------------------------------------------------------------------

bool CQZAmpViewer::Lookup(CString detector, CAnalysisSettings*& settings)
{
    // Cleared first, so a false answer leaves null. A name whose entry holds no settings counts as
    // not found. The pointer found still belongs to the map and must not be deleted or kept past
    // the entry's life.
    settings = nullptr;
    if (!m_pAnalysisMap)
        return false;
    auto it = m_pAnalysisMap->find(detector);
    if (it == m_pAnalysisMap->end() || !it->second)
        return false;
    settings = it->second.get();
    return true;
}

bool CQZAmpViewer::GetCurrentAnalysisSettingsPtr(CAnalysisSettings*& settings)
{
    if (!m_pControl)
        return false;
    CString name;
    m_pControl->cboDetectorGetWindowText(name);
    return !name.empty() && Lookup(name, settings);
}

bool CQZAmpViewer::AllThresholdsTheSame()
{
    if (!m_pAnalysisMap)
        return true;
    const CAnalysisSettings* first = nullptr;
    // Each entry is compared exactly with the first one that has settings: 0.2, 0.2 and 0.3 give
    // false. No entry or a single one counts as the same.
    for (const auto& [name, settings] : *m_pAnalysisMap) {
        if (!settings)
            continue;
        if (!first)
            first = settings.get();
        else if (settings->m_Threshold != first->m_Threshold)
            return false;
    }
    return true;
}

bool CQZAmpViewer::IsMixed() { return GetCurrentDetectorName() == qz::kAllDetectors && !AllThresholdsTheSame(); }

bool CQZAmpViewer::SetAnalysisSettings(const char* detector, int start, int end, float threshold, bool spare)
{
    CAnalysisSettings* s = nullptr;
    if (!detector || !Lookup(detector, s))
        return false;
    // The entry and the graph both hold the new values before the host is told of the change
    // below, so whatever it reads back is complete.
    s->m_BaselineStart = start;
    s->m_BaselineEnd = end;
    s->m_Threshold = threshold;
    s->SetSpareFlag(spare);
    if (m_pGraph) {
        m_pGraph->SetThreshold(threshold);
        m_pGraph->CalculateWorldRect();
    }
    Invalidate(TRUE);
    AsyncAnalysisSettings(true);
    return true;
}

bool CQZAmpViewer::LoadAnalysisSettings()
{
    const CString detector = GetCurrentDetectorName();
    CAnalysisSettings* s = nullptr;
    // The entry for all detectors has no settings of its own to load, so it answers false.
    if (!m_pControl || detector == qz::kAllDetectors || !Lookup(detector, s))
        return false;
    m_pControl->ShowAnalysisSettingsFromDocumentMap();
    return true;
}

bool CQZAmpViewer::IsQuerySet() { return false; }
void CQZAmpViewer::SetQuery(bool) {}
// The fixed true lets Populate go on to rebuild the detector list.
bool CQZAmpViewer::UpdateAnalysisSettingsControls() { return true; }
bool CQZAmpViewer::PostPopulateHelper(POPULATE_REASON) { return true; }

bool CQZAmpViewer::SetThresholdDirty(bool dirty) { return m_pGraph ? m_pGraph->SetThresholdDirty(dirty) : false; }

// ---- what the graph asks ------------------------------------------------------------------------

AmplificationPlotType CQZAmpViewer::GetAmpPlotDataType()
{
    return m_pControl ? m_pControl->GetAmpPlotDataType() : AMP_PLOT_DELTA_RN;
}

bool CQZAmpViewer::IsCtVsWell() { return GetAmpPlotDataType() == AMP_PLOT_CT; }
bool CQZAmpViewer::IsDeltaRN() { return GetAmpPlotDataType() == AMP_PLOT_DELTA_RN; }
bool CQZAmpViewer::IsControlAutoThreshold() { return m_pControl && m_pControl->IsControlAutoThreshold(); }
// The plot the graph is set to, while GetAmpPlotDataType gives the one chosen in the control. The
// two differ while a choice waits for the run to end.
AmplificationPlotType CQZAmpViewer::GetPlotType() { return m_pGraph ? m_pGraph->GetPlotType() : AMP_PLOT_DELTA_RN; }
CString CQZAmpViewer::GetCurrentDetectorName() { return m_pControl ? m_pControl->GetCurrentDetectorName() : CString(); }

void CQZAmpViewer::UpdateThresholdFromBar(float threshold)
{
    // Called for each move of a drag. The control takes the value first, so it is current when the
    // host is told; a refill the host starts meanwhile leaves the graph's data alone, as the graph
    // reports a capture.
    if (m_pControl)
        m_pControl->ApplyNewThreshold(threshold);
    AsyncAnalysisSettings(true);
}

void CQZAmpViewer::UpdateEnabledControls()
{
    if (!m_pControl)
        return;
    // Preset to 0, so without a shell the page behaves as if no run were going on.
    uint8_t running = 0;
    if (m_pShell)
        m_pShell->DoCommand(m_pQZ, SH_CMD_ISRUNNING, 0, reinterpret_cast<intptr_t>(&running));
    // The data list goes off with the run and comes back with the run's
    // data: after a run the user switches to the other plots. (The data
    // flag is asked here without keeping it: the refill compares it with
    // the one it last read to see the run complete.)
    if (running)
        m_pControl->EnableRealTimeControls(0);
    else if (AskInt(SH_CMD_GETDATAFLAG) != 0)
        m_pControl->EnableAllControls(1);
    else
        m_pControl->cboDetectorEnableWindow(1);
}

void CQZAmpViewer::ConfigureForRealTime()
{
    if (!m_pControl)
        return;
    uint8_t running = 0;
    if (m_pShell)
        m_pShell->DoCommand(m_pQZ, SH_CMD_ISRUNNING, 0, reinterpret_cast<intptr_t>(&running));
    // Works from the data flag last read, where UpdateEnabledControls asks the host, and without
    // data it turns the analyze control off instead of enabling the detector list.
    if (running)
        m_pControl->EnableRealTimeControls(0);
    else if (!m_nDataFlag)
        m_pControl->EnableAnalyzeControl(0);
    else
        m_pControl->EnableAllControls(1);
}

// ---- populating ---------------------------------------------------------------------------------

bool CQZAmpViewer::Populate(POPULATE_REASON reason)
{
    bool answer = true;
    if (Need2Populate(reason) || reason == POPULATE_DETECTOR_CHOICE || reason == POPULATE_ACTIVATE) {
        // Only these reasons, or a first refill, rebuild the detector list; a change of detector
        // or plot refills the graph with the list as it stands.
        const bool rebuild = reason == POPULATE_DETECTORS || reason == POPULATE_ACTIVATE ||
                             reason == POPULATE_SELECTION || !m_bPopulated;
        if (rebuild && m_pControl && UpdateAnalysisSettingsControls()) {
            PopulateDetectorCombo();
            m_pControl->ShowAnalysisSettingsFromDocumentMap();
        }
        // A change of detectors stops at the list and the settings; the graph's data is refilled
        // for the other reasons.
        if (reason != POPULATE_DETECTORS)
            answer = PopulateHelper(reason, true);
    } else {
        // Nothing to refill, but the run may have ended since (the host
        // populates once more when it does).
        UpdateEnabledControls();
    }
    RepaintAfterPopulate();
    PostPopulateHelper(reason);
    return answer;
}

bool CQZAmpViewer::PopulateHelper(POPULATE_REASON reason, bool)
{
    // Saved before the flag is asked again below: a step from zero to nonzero between the two is
    // how GetReporterResults sees the run complete.
    m_nPreviousDataFlag = m_nDataFlag;
    if (m_strShownPlot.empty())
        m_strShownPlot = qz::kPlotDeltaRn;
    bool hasData = false;
    // While the bar is dragged the graph keeps what it shows.
    if (!(m_pGraph && m_pGraph->IsCapture())) {
        if (m_pShell && m_pQZ) {
            m_nAnalysed = AskInt(SH_CMD_ISANALYZED);
            m_nDataFlag2 = AskInt(SH_CMD_GETDATAFLAG2);
            m_nDataFlag = AskInt(SH_CMD_GETDATAFLAG);
        }
        if (reason == POPULATE_DETECTORS && m_pControl)
            m_pControl->ShowAnalysisSettingsFromDocumentMap();
        AmplificationPlotType plot = AMP_PLOT_DELTA_RN;
        // Final data allows the chosen plot. Data of a run in progress allows Rn and delta Rn
        // only. With neither, hasData stays false and the graph gets the one-cell placeholder at
        // the end.
        if (m_nDataFlag) {
            plot = GetAmpPlotDataType();
            hasData = true;
        } else if (m_nDataFlag2) {
            // No Ct plot while the run goes on.
            plot = GetAmpPlotDataType() == AMP_PLOT_CT ? AMP_PLOT_DELTA_RN : GetAmpPlotDataType();
            hasData = true;
        }
        const CStringList names = DocumentDetectorNames();
        if (reason == POPULATE_ANALYSIS)
            for (const CString& name : names) {
                // This request takes the address of a char pointer, not of the CString, so the
                // text needs a variable of its own.
                const char* text = name.c_str();
                CAnalysisSettings* s = nullptr;
                if (m_pShell)
                    m_pShell->DoCommand(m_pQZ, SH_CMD_LOOKUPRESULTS, reinterpret_cast<intptr_t>(&text),
                                        reinterpret_cast<intptr_t>(&s));
                if (s)
                    s->SetSpareFlag(false);
            }
        if (m_pControl) {
            const int sel = m_pControl->cboDetectorGetCurSel();
            if (sel != -1 && sel < m_pControl->cboDetectorGetCount()) {
                m_pControl->cboDetectorSetCurSel(sel);
            } else {
                m_pControl->cboDetectorSetCurSel(0);
                // Posted rather than sent, so it is handled after this refill has finished, and
                // only if the control has a window to receive it.
                if (m_pControl->GetSafeHwnd())
                    m_pControl->PostMessage(WM_QZ_BOOTSTRAPTHRESHOLD, 0, 0);
            }
            CString detector;
            m_pControl->cboDetectorGetWindowText(detector);
            // Detectors with different thresholds have no single value for the bar to mark, so it
            // is docked while the control shows the mixed text.
            if (m_pGraph)
                m_pGraph->SetThresholdBarDocked(detector == qz::kAllDetectors &&
                                                m_pControl->GetThresholdText() == qz::kMixed);
            m_pControl->SetCurrentDetectorName(detector);
        }
        // Done once per viewer, so later refills don't reset an axis the run has already
        // stretched. It comes before the fill because SetSpecialMinMax starts from the current
        // maximum.
        if (m_nDataFlag2 && !m_bRealTimeScaleInitialised) {
            InitRealTimeYScale();
            m_bRealTimeScaleInitialised = 1;
        }
        if (hasData && m_pGraph) {
            int rows = 0, cols = 0;
            if (plot == AMP_PLOT_RN)
                GetRnResults(m_pGraphBuffer, rows, cols);
            else if (plot == AMP_PLOT_DELTA_RN)
                GetDeltaRnResults(m_pGraphBuffer, rows, cols);
            else
                GetCtResults(m_pGraphBuffer, rows, cols);
        }
    } else {
        // During a drag the host isn't asked again; the flags from the last refill tell whether
        // the graph holds data.
        hasData = m_nDataFlag || m_nDataFlag2;
    }
    UpdateEnabledControls();
    if (m_pGraph)
        m_pGraph->CalculateWorldRect();
    // An empty graph is given one cell to draw. With m_nSeriesFilled at 0, GraphData reports no
    // value for it, so no point appears.
    if (m_pGraph && (!hasData || m_pGraph->GetRows() == 0 || m_pGraph->GetCols() == 0)) {
        m_pGraph->SetRowsCols(1, 1);
        m_pGraph->PrepareGraph();
        GrowGraphBuffer(1, true);
        GrowLabelBuffer(1);
        m_nSeriesFilled = 0;
    }
    m_bPopulated = 1;
    m_bNeedsRefresh = 0;
    return true;
}

void CQZAmpViewer::PopulateDetectorCombo()
{
    if (!m_pControl)
        return;
    CString previous;
    m_pControl->cboDetectorGetWindowText(previous);
    CStringList names = DocumentDetectorNames();
    if (names.empty()) {
        // Without detectors in the document the list is only disabled; its old entries stay.
        m_pControl->cboDetectorEnableWindow(0);
        return;
    }
    m_pControl->cboDetectorEnableWindow(1);
    CStringList shown;
    for (int i = 0, n = m_pControl->cboDetectorGetCount(); i < n; ++i) {
        CString text;
        m_pControl->cboDetectorGetLBText(i, text);
        if (text != qz::kAllDetectors)
            shown.push_back(text);
    }
    // Both lists are sorted before the comparison, so a different order alone doesn't rebuild the
    // list and disturb the user's choice.
    SortStringList(names, false);
    SortStringList(shown, false);
    if (names == shown)
        return;
    m_pControl->cboDetectorResetContent();
    int index = 0, select = 0;
    for (const CString& name : names) {
        if (name == previous)
            select = index;
        m_pControl->cboDetectorInsertString(index++, name);
    }
    // index now equals the number of detectors, which puts the entry for all of them last. A
    // previous detector that is gone leaves the selection on entry 0.
    m_pControl->cboDetectorInsertString(index, qz::kAllDetectors);
    m_pControl->cboDetectorSetCurSel(select);
}

// ---- the fills -----------------------------------------------------------------------------------

bool CQZAmpViewer::GetRnResults(float*& buffer, int& rows, int& cols) { return GetReporterResults(false, buffer, rows, cols); }

bool CQZAmpViewer::GetDeltaRnResults(float*& buffer, int& rows, int& cols)
{
    return GetReporterResults(true, buffer, rows, cols);
}

bool CQZAmpViewer::GetReporterResults(bool second, float*& buffer, int& rows, int& cols)
{
    const int cycles = std::max(0, AskInt(SH_CMD_GETCYCLECOUNT));
    CString detector;
    if (m_pControl)
        m_pControl->cboDetectorGetWindowText(detector);
    CStringList names;
    if (detector == qz::kAllDetectors)
        names = DocumentDetectorNames();
    else
        names.push_back(detector);
    auto shown = [&names](const CString& name) { return std::find(names.begin(), names.end(), name) != names.end(); };

    const int wells = PlateWellCount();
    int series = 0;
    int frames = 0;
    // The series are counted before the buffer is sized, then filled in a second pass over the
    // same wells. Both passes must skip the same wells and detectors, or rows and data no longer
    // agree.
    for (int w = 1; w <= wells; ++w) {
        if (!IsWellSelected(m_Selection, w))
            continue;
        IKXClippedMatrix* matrix = nullptr;
        if (!m_pFileManager->GetReporterAt(matrix, w, second) || !matrix)
            continue;
        for (short i = 0; i < matrix->GetDetectorCount(); ++i)
            if (shown(matrix->GetDetectorName(i)))
                ++series;
    }
    if (m_pFileManager)
        frames = m_pFileManager->GetDataFrameCount(kRawDataType);

    const bool realTime = !m_nDataFlag && m_nDataFlag2;
    m_pGraph->SetScaleProperty(realTime ? static_cast<int>(QZ_SCALE_REALTIME_RUN) : 0);
    // One row per name is added to the series found: two detectors present in each of three wells
    // make 2 + 6 = 8 rows. Only 6 are filled, and m_nSeriesFilled keeps GraphData from reading the
    // other two.
    rows = static_cast<int>(names.size()) + series;
    cols = cycles;
    // Multiplied as long long, so a large plate with many cycles can't overflow an int before the
    // limit is tested.
    const long long values = static_cast<long long>(rows) * cols;
    // The buffers grow before the graph learns its size. Growing may move the buffer, and since
    // the parameter is a reference to the pointer, the fill below writes to the new place.
    bool ok = values > 0 && values <= kMaxBufferValues && GrowGraphBuffer(static_cast<int>(values), true) &&
              GrowLabelBuffer(cols) && m_pGraph->SetRowsCols(rows, cols);
    if (ok) {
        for (int c = 0; c < cols; ++c)
            m_pLabelBuffer[c] = static_cast<int16_t>(std::min(c + 1, 32767));
    } else {
        // The zero size makes PopulateHelper fall back to its placeholder.
        rows = cols = 0;
        m_pGraph->SetRowsCols(0, 0);
    }
    m_pGraph->PrepareGraph();

    int r = 0;
    // Starting from 0 keeps zero inside the range: readings from 0.2 to 5 are handed on as 0 to 5.
    float smallest = 0, largest = 0;
    if (ok) {
        for (int w = 1; w <= wells; ++w) {
            if (!IsWellSelected(m_Selection, w))
                continue;
            IKXClippedMatrix* matrix = nullptr;
            if (!m_pFileManager->GetReporterAt(matrix, w, second) || !matrix)
                continue;
            // The nearer of the two ends counts: with 12 frames read and 40 cycles in the matrix,
            // columns 0 to 11 are copied and the rest are marked as not read.
            const int stored = std::max<int>(0, matrix->GetCycleCount());
            for (short i = 0; i < matrix->GetDetectorCount() && r < rows; ++i) {
                const CString name = matrix->GetDetectorName(i);
                if (!shown(name))
                    continue;
                const float* v = matrix->GetClippedValuesByProbeName(name.c_str());
                float* row = buffer + static_cast<size_t>(r) * cols;
                for (int c = 0; v && c < cols; ++c) {
                    // Cycles past the readings or past the matrix are not read yet.
                    if (c >= frames || c >= stored) {
                        row[c] = kNotRead;
                        continue;
                    }
                    row[c] = v[c];
                    // Infinities and NaN are copied into the row but kept out of the range, which
                    // they would spoil.
                    if (std::isfinite(v[c])) {
                        smallest = std::min(smallest, v[c]);
                        largest = std::max(largest, v[c]);
                    }
                }
                m_pGraph->SetSeriesProperties(r, 0, 1, 0);
                // Counted even when the matrix gave no values, so the row number stays in step
                // with the first pass.
                ++r;
            }
        }
    }
    m_nSeriesFilled = r;
    // A single frame is not enough to scale from, so the axis stays as it is until the second
    // arrives.
    if (frames > 1)
        m_pGraph->SetSpecialMinMax(smallest, largest);
    // True for the one refill in which final data first appears. It follows SetSpecialMinMax
    // because RealTimeCompleted builds the axis from the range just stored there.
    if (m_nDataFlag && !m_nPreviousDataFlag && m_nDataFlag2)
        m_pGraph->RealTimeCompleted(m_DeltaRnAxis.log, static_cast<GraphScaleTypes>(m_DeltaRnAxis.type),
                                    m_DeltaRnAxis.min, m_DeltaRnAxis.max);
    return ok;
}

bool CQZAmpViewer::GetCtResults(float*& buffer, int& rows, int& cols)
{
    m_pGraph->SetScaleProperty(0x1100);
    CString detector;
    if (m_pControl)
        m_pControl->cboDetectorGetWindowText(detector);
    const bool whole = SameText(detector, qz::kAllDetectors);
    CStringList names;
    if (detector == qz::kAllDetectors)
        names = DocumentDetectorNames();
    else
        names.push_back(detector);

    const int wells = PlateWellCount();
    // Zero-based ends of the selection. Wells 3, 5 and 10 give first = 2, last = 9 and a span of
    // 8, so unselected wells in between get a column too.
    int first = -1, last = -1;
    for (int w = 1; w <= wells; ++w)
        if (IsWellSelected(m_Selection, w)) {
            if (first < 0)
                first = w - 1;
            last = w - 1;
        }
    const int span = first < 0 ? 0 : last - first + 1;
    rows = whole ? static_cast<int>(names.size()) : 1;
    cols = span;
    const long long values = static_cast<long long>(rows) * cols;
    bool ok = values > 0 && values <= kMaxBufferValues && GrowGraphBuffer(static_cast<int>(values), true) &&
              GrowLabelBuffer(cols) && m_pGraph->SetRowsCols(rows, cols);
    if (ok) {
        // The labels are one-based well positions: with first = 2 column 0 reads 3.
        for (int c = 0; c < cols; ++c)
            m_pLabelBuffer[c] = static_cast<int16_t>(first + c + 1);
    } else {
        rows = cols = 0;
        m_pGraph->SetRowsCols(0, 0);
    }
    m_pGraph->PrepareGraph();
    if (ok) {
        for (int w = first + 1; w <= last + 1; ++w) {
            if (!IsWellSelected(m_Selection, w))
                continue;
            const int i = w - 1;
            int d = 0;
            for (const CString& name : names) {
                if (d >= rows)
                    break;
                const char* text = name.c_str();
                CAnalysisSettings* s = nullptr;
                if (m_pShell)
                    m_pShell->DoCommand(m_pQZ, SH_CMD_LOOKUPRESULTS, reinterpret_cast<intptr_t>(&text),
                                        reinterpret_cast<intptr_t>(&s));
                if (s) {
                    const float ct = s->GetCt(i);
                    // Row by row, as GraphData reads it: with 8 columns and first = 2, well 5 of
                    // the second detector lands in cell 8 + 2 = 10.
                    const long long cell = static_cast<long long>(d) * cols + (i - first);
                    // A well without a positive Ct, or with NaN, is not written, and the bounds
                    // keep a bad index out of the buffer.
                    if (ct > 0 && cell >= 0 && cell < values)
                        buffer[cell] = ct;
                }
                // Advances for a detector without results as well, so each one keeps its own row
                // and marker.
                ++d;
            }
        }
        // After eleven detectors the shapes start over: row 11 has the same marker as row 0.
        for (int d = 0; d < rows; ++d)
            m_pGraph->SetSeriesProperties(d, 1, 0, kCtShapes[d % 11]);
    }
    m_nSeriesFilled = rows;
    return ok;
}

// ---- graph callbacks -------------------------------------------------------------------------

int16_t CQZAmpViewer::GraphData(int16_t row, int16_t column, double* value, intptr_t client)
{
    auto* viewer = reinterpret_cast<CQZAmpViewer*>(client);
    // The answer 1 means there is no point here, 0 that value was set. Rows past those filled are
    // refused, although the graph may have been sized with more.
    if (!viewer || !value || row < 0 || column < 0 || row >= viewer->m_nSeriesFilled || !viewer->m_pGraph)
        return 1;
    const long long index = static_cast<long long>(row) * viewer->m_pGraph->GetCols() + column;
    if (column >= viewer->m_pGraph->GetCols() || index >= viewer->m_nGraphBufferSize || !viewer->m_pGraphBuffer)
        return 1;
    const float v = viewer->m_pGraphBuffer[index];
    // On a cycle plot 0 is a genuine reading, but on the Ct plot it means the well has no Ct and
    // is skipped.
    const bool cycles = viewer->m_pControl && viewer->m_pControl->IsDataSeries();
    if (!cycles && v == 0)
        return 1;
    *value = v;
    return 0;
}

int16_t CQZAmpViewer::GraphLabel(int16_t row, int16_t column, char* buffer, int16_t size, intptr_t client)
{
    auto* viewer = reinterpret_cast<CQZAmpViewer*>(client);
    if (!viewer || row != -1 || column < 0)
        return 1;
    // Cycle plots count from the column itself, so column 0 reads 1. The Ct plot needs the label
    // buffer, since its first column can be any well.
    if (!viewer->m_pGraph || !viewer->m_pGraph->IsCTType())
        Put(buffer, size, "%d", column + 1);
    else if (column < viewer->m_pGraph->GetCols() && column < viewer->m_nLabelBufferSize && viewer->m_pLabelBuffer)
        Put(buffer, size, "%d", viewer->m_pLabelBuffer[column]);
    return 1;
}

int16_t CQZAmpViewer::GraphString(int16_t index, char* buffer, int16_t size, intptr_t client)
{
    auto* viewer = reinterpret_cast<CQZAmpViewer*>(client);
    if (!buffer || size <= 0)
        return 0;
    // The rows follow the values of AmplificationPlotType (delta Rn 0, Ct 1, Rn 2), and the
    // columns are the title and the two axis titles. Adding a type means adding a row and raising
    // the bound below.
    static const char* const kTitles[3][3] = {{qz::kPlotDeltaRn, "Cycle Number", "Delta Rn"},
                                               {qz::kPlotCt, "Well Position", "Ct"},
                                               {qz::kPlotRn, "Cycle Number", "Rn"}};
    const int type = viewer ? viewer->GetAmpPlotDataType() : AMP_PLOT_DELTA_RN;
    // Only string numbers 0, 5 and 6 have a text; the others are answered with an empty one.
    const int kind = index == 0 ? 0 : index == 5 ? 1 : index == 6 ? 2 : -1;
    PutText(buffer, size, kind >= 0 && type >= 0 && type < 3 ? kTitles[type][kind] : "");
    return 1;
}

// ---- plot switch ----------------------------------------------------------------------------------

CQZAmpViewer::AxisState* CQZAmpViewer::AxisStateOf(const CString& plotText)
{
    if (plotText == qz::kPlotDeltaRn)
        return &m_DeltaRnAxis;
    if (plotText == qz::kPlotRn)
        return &m_RnAxis;
    if (plotText == qz::kPlotCt)
        return &m_CtAxis;
    // An unknown text has no stored axis, and the caller then leaves the graph's axis and titles
    // alone.
    return nullptr;
}

void CQZAmpViewer::SelEndOkDataCombo(CString text)
{
    const AmplificationPlotType type = GetAmpPlotDataType();
    // Choosing the plot already shown changes nothing, whatever the case of the letters.
    if (SameText(text, m_strShownPlot.empty() ? CString(qz::kPlotDeltaRn) : m_strShownPlot))
        return;
    // Set before the run is checked, so the choice is remembered as a pending refresh even when
    // the method returns early; the next PopulateHelper clears it.
    m_bNeedsRefresh = 1;
    // Until the run is over the graph keeps showing what it shows.
    if (!AskInt(SH_CMD_ISRUNFINISHED))
        return;
    if (m_pShell)
        m_pShell->DoCommand(m_pQZ, SH_CMD_SETAMPDATAFLAG, 0, type != AMP_PLOT_RN ? 1 : 0);
    if (!m_pGraph)
        return;
    // The graph has a single value axis, so its scale is stored for the old plot before the new
    // one's is applied. A manual Rn range of 0 to 5 is thus back when the user returns to Rn.
    if (AxisState* old = AxisStateOf(m_strShownPlot.empty() ? CString(qz::kPlotDeltaRn) : m_strShownPlot)) {
        m_pGraph->GetAxisLog(1, old->log);
        m_pGraph->GetAxisScaleType(1, old->type);
        m_pGraph->GetAxisScaleManualRange(1, old->min, old->max);
    }
    if (AxisState* next = AxisStateOf(text)) {
        m_pGraph->SetAxisLog(1, next->log);
        m_pGraph->SetAxisScaleType(1, next->type);
        m_pGraph->SetAxisScaleManualRange(1, next->min, next->max);
        if (text == qz::kPlotDeltaRn) {
            m_pGraph->SetPlotType(AMP_PLOT_DELTA_RN);
            m_strPanelTitle = qz::kPlotDeltaRn;
            m_strXAxisTitle = "Cycle Number";
            m_strYAxisTitle = "Delta Rn";
        } else if (text == qz::kPlotRn) {
            m_pGraph->SetPlotType(AMP_PLOT_RN);
            m_strPanelTitle = qz::kPlotRn;
            m_strXAxisTitle = "Cycle Number";
            m_strYAxisTitle = "Rn";
        } else {
            // Has to come before SetPlotType, which applies the range at once when Ct autoscale is
            // on, replacing the one restored above. A run of 40 cycles gives 0 to 42.
            if (m_nDataFlag)
                m_pGraph->SetCTMinMax(0, AskInt(SH_CMD_GETCYCLECOUNT) + 2);
            m_pGraph->SetPlotType(AMP_PLOT_CT);
            m_strPanelTitle = qz::kPlotCt;
            m_strXAxisTitle = "Well Position";
            m_strYAxisTitle = "Ct";
        }
    }
    // Changed only once the switch is made: after an early return the old name still stands, so
    // choosing the plot again is seen as a change.
    m_strShownPlot = text;
    Populate(POPULATE_PRINT);
}

// ---- real-time value axis -------------------------------------------------------------------------

void CQZAmpViewer::InitRealTimeYScale()
{
    if (!m_pGraph)
        return;
    const CString maxText = orvex::GetProfileString(kSection, "Y Max", "10.0");
    const CString minText = orvex::GetProfileString(kSection, "Y Min", "0.010");
    const int mode = orvex::GetProfileInt(kSection, "Linear Mode", 1);
    double yMax = 0, yMin = 0;
    bool valid = ReadNumber(maxText, yMax) && ReadNumber(minText, yMin);
    if (valid) {
        const double F = kFloatLimit;
        // A linear axis may start below zero, a logarithmic one not: -0.5 to 10 is accepted for
        // mode 0 and refused otherwise.
        if (mode == 0)
            valid = yMin < yMax && yMax <= F && yMin >= -F;
        else
            valid = yMin < yMax && yMax >= 0 && yMax < F && yMin >= 0;
    }
    if (valid) {
        m_pGraph->SetAxisLog(1, mode == 1 ? 1 : 0);
        m_pGraph->SetAxisScaleType(1, GRAPH_SCALE_MANUAL);
        m_pGraph->SetAxisScaleManualRange(1, yMin, yMax);
        // Also becomes the floor that GetLimitedMinFromMax applies during the run; with the
        // default text that is 0.01.
        m_pGraph->SetRealTimeYAxisMin(yMin);
    } else {
        // Unusable profile values give 0.0001 to 1 on a logarithmic axis, and the graph keeps the
        // real-time minimum it has.
        m_pGraph->SetAxisLog(1, 1);
        m_pGraph->SetAxisScaleType(1, GRAPH_SCALE_MANUAL);
        m_pGraph->SetAxisScaleManualRange(1, 0.0001, 1.0);
    }
}

// ---- footer ------------------------------------------------------------------------------------------

CString CQZAmpViewer::GetFooterDataLine()
{
    if (!m_pControl)
        return {};
    const CString detector = GetCurrentDetectorName();
    CString line = "Selected Detector: " + detector;
    CAnalysisSettings* s = nullptr;
    // All detectors together, or a name without settings, have no baseline or threshold to report,
    // so the line ends with the name.
    if (detector == qz::kAllDetectors || !Lookup(detector, s))
        return line;
    int start = 0, end = 0;
    float threshold = 0;
    bool autoBaseline = false, autoCt = false;
    m_pControl->GetAnalysisSettingsFromDocumentMap(detector, start, end, threshold, autoBaseline, autoCt);
    CLocaleScope c;
    // The name is cut at 1023 characters, which leaves enough of the 1400 for the fixed words, two
    // ints and the longest float.
    char text[1400];
    const double t = threshold;
    const char* name = detector.c_str();
    // Tested first, as an automatic Ct reports the baseline as automatic too, whatever
    // autoBaseline says.
    if (autoCt)
        std::snprintf(text, sizeof text, "Selected Detector: %.1023s; Start: (Auto); End: (Auto); Threshold (Auto): %0.8f",
                      name, t);
    else if (autoBaseline)
        std::snprintf(text, sizeof text, "Selected Detector: %.1023s; Start: (Auto); End: (Auto); Threshold: %0.8f",
                      name, t);
    else
        std::snprintf(text, sizeof text, "Selected Detector: %.1023s; Start: %d; End: %d; Threshold: %0.8f", name,
                      start, end, t);
    return text;
}
