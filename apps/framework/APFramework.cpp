/*
 * Holds what the application plug-ins share: one module object per library and the base object
 * that answers the host's events. CreateApplicationObject registers the resources and starts the
 * graphics, then calls the plug-in's maker; CreateApplication must follow, as it fetches the
 * host's service pointers that later steps use. From then on events enter through DoCommand, which
 * passes them to the menu, command and drawing handlers, and these call back into the host through
 * SendToShell. The plate read helpers build the panels, hand them to the host and prepare the data
 * for analysis.
 */
#include "APFramework.h"

#include "APCells.h"
#include "APUtil.h"
#include "AssayAnalysis.h"
#include "DC.h"
#include "IDC.h"
#include "IKX.h"
#include "IQZ.h"
#include "MenuResources.h"
#include "ModuleScope.h"
#include "Panel.h"
#include "PlugInModules.h"
#include "PresentationGraphics.h"
#include "ProbeRecord.h"
#include "RequestIds.h"
#include "TProtocol.h"
#include "Util.h"
#include "WellRecord.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace orvex::ap {

namespace {

// The library this copy of the framework is linked into, found from one of
// its own (hidden) functions.
std::string FindModuleName()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&FindModuleName), &info) && info.dli_fname)
        return info.dli_fname;
    return "application plug-in";
}

} // namespace

const std::string& ModuleName()
{
    static const std::string name = FindModuleName();
    return name;
}

CPresentationGraphics* ModuleGraphics() { return CAPModuleApp::Get().m_pGraphics; }

int FillApplicationInfo(TAGAPPINFO* info, const ApplicationDescription& description)
{
    if (!info)
        return -1;
    info->nType = description.id;
    info->nVersion = description.stamp;
    const char* name = description.name ? description.name : "";
    // The name, its terminator and the empty name that ends the list.
    const size_t length = std::min(std::strlen(name), sizeof info->szName - 2);
    // The cut to the field's size less 2 keeps both zeros written below inside the array. Were the
    // field 32 bytes, a 40-character name would be cut to 30 and the zeros would land at 30 and
    // 31.
    std::memcpy(info->szName, name, length);
    info->szName[length] = 0;
    info->szName[length + 1] = 0;
    info->nReserved = 0;
    std::memset(info->szReserved, 0, sizeof info->szReserved);
    return 0;
}

IAP* CreateApplicationObject(CXDispatch* shell, const ApplicationDescription& description, ApplicationMaker make)
{
    CAPModuleApp& module = CAPModuleApp::Get();
    if (!module.m_bResourcesRegistered) {
        // Set before the callback runs, so that the resources are registered at most once per
        // library, even if the rest of this call fails.
        module.m_bResourcesRegistered = true;
        if (description.registerResources)
            description.registerResources(ModuleName());
    }
    char folder[1024] = {};
    const CString programFolder = GetProgramFolder();
    // At most 1023 bytes go into the zeroed buffer, so the folder handed to INIT is always
    // terminated.
    std::memcpy(folder, programFolder.data(), std::min(programFolder.size(), sizeof folder - 1));
    if (!module.m_pGraphics) {
        module.m_pGraphics = new (std::nothrow) CPresentationGraphics;
        if (!module.m_pGraphics)
            return nullptr;
        // Kept after a failure: the chart kit is asked once per library.
        if (module.m_pGraphics->INIT(folder) != 0)
            return nullptr;
    }
    // The objects made here borrow the graphics object; the module object deletes it, so an
    // application must not.
    return make ? make(shell, module.m_pGraphics) : nullptr;
}

} // namespace orvex::ap

// ---- the module object ----------------------------------------------------------

CAPModuleApp& CAPModuleApp::Get()
{
    // Built on the first call and shared by all applications in this library, which is what makes
    // the registration flag and the graphics pointer count per library.
    static CAPModuleApp app;
    return app;
}

// The chart binding's module list must outlive this object, whose
// destructor gives the chart module back (also at process exit, when the
// library is still loaded): it is made first, so it goes last.
CAPModuleApp::CAPModuleApp() { (void)orvex::PlugInModules(); }

CAPModuleApp::~CAPModuleApp() { delete m_pGraphics; }

// ---- the application object -----------------------------------------------------

namespace {

constexpr UINT kCmdOmitWell = 4010;
constexpr size_t kMenuTextLength = 64;
// The title the host finds in its File menu and gives the export pop-up;
// the pop-up's rule finds the submenu by it again.
constexpr char kExportTitle[] = "&Export";

} // namespace

CAPInternal::CAPInternal(CXDispatch* shell, CPresentationGraphics* graphics) : m_pShell(shell), m_pGraphics(graphics)
{
}

// Only the analysis object is owned. The shell, the graphics and the services fetched from the
// host are borrowed and are left alone here.
CAPInternal::~CAPInternal() { delete m_pAnalysis; }

CXErr CAPInternal::SendToShell(int32_t request, intptr_t param, intptr_t data)
{
    // With no host the caller's output is not touched, so callers set a default first, as
    // PlateGridMode does with 0.
    if (!m_pShell)
        return CXErr(-1);
    return m_pShell->DoCommand(this, request, param, data);
}

CXErr CAPInternal::CreateApplication()
{
    ResourceModuleScope scope(orvex::ap::ModuleName());
    SendToShell(SH_CMD_GETFILEMANAGER, 0, reinterpret_cast<intptr_t>(&m_pFileManager));
    SendToShell(SH_CMD_GETKX, 0, reinterpret_cast<intptr_t>(&m_pKX));
    SendToShell(SH_CMD_GETQZ, 0, reinterpret_cast<intptr_t>(&m_pQZ));
    // The host copies at most the size given and does not end the text.
    std::memset(m_szApplicationName, 0, sizeof m_szApplicationName);
    // Here param carries the buffer and data its size, unlike the requests above, whose output
    // address goes in data.
    SendToShell(SH_CMD_GETAPPLICATIONNAME, reinterpret_cast<intptr_t>(m_szApplicationName),
                static_cast<intptr_t>(sizeof m_szApplicationName));
    // A name that fills the whole buffer loses its last character to this zero.
    m_szApplicationName[sizeof m_szApplicationName - 1] = 0;
    for (const std::string& task : GetTaskNames()) {
        // The request takes the address of a CString, so each task name is copied into one that
        // lives until the call returns.
        CString name = task;
        SendToShell(SH_CMD_ADDTASK, 0, reinterpret_cast<intptr_t>(&name));
    }
    return CXErr(0);
}

// The object must have been made with new, and the caller must not touch it after this call.
void CAPInternal::DestroyApplication() { delete this; }

CXErr CAPInternal::DoCommand(CXDispatch* sender, int32_t request, intptr_t param, intptr_t data)
{
    (void)sender;
    // Made before the switch so that it spans every handler called from it, including the menu
    // loading in OnActivateView.
    ResourceModuleScope scope(orvex::ap::ModuleName());
    switch (request) {
        case AP_EVENT_ONACTIVATEVIEW:
            OnActivateView();
            break;
        case AP_EVENT_ONINITIALUPDATE:
            if (data) {
                // Kept for later: until this event has come with a window, RedrawApplicationWindow
                // does nothing and MakePlateReadPanels returns false.
                m_pAppWnd = reinterpret_cast<CWnd*>(data);
                OnInitialUpdate(m_pAppWnd);
            }
            break;
        case AP_EVENT_ONDOCUMENTSAVED:
            SendToShell(SH_CMD_SETMODIFIED, 0, 0);
            break;
        case AP_EVENT_DRAWWELL:
            if (data)
                OnDrawWell(data);
            break;
        case AP_EVENT_SELECTIONCHANGED:
            if (data)
                OnSelectionChanged(*reinterpret_cast<const ONSELECTWELL*>(data));
            break;
        case AP_EVENT_ONCOMMAND:
            OnCommand(static_cast<UINT>(param), data);
            break;
        case AP_EVENT_ONINITMENUPOPUP:
            if (data)
                OnInitMenuPopup(reinterpret_cast<CMenu*>(data));
            break;
        case AP_EVENT_REPORTSETTINGS:
            OnReportSettings();
            break;
        default:
            break;
    }
    // The answer is 0 for every request, also for an unknown one or one skipped for null data, so
    // the host cannot tell from it whether anything was done.
    return CXErr(0);
}

void CAPInternal::OnActivateView()
{
    // Runs before the menu ids are asked for, so what an application sets up here can still decide
    // which menus are loaded.
    OnBeforeMenus();
    CMenu appMenu;
    CMenu exportMenu;
    appMenu.Attach(orvex::fw::LoadMenuResource(GetApplicationMenuId()));
    exportMenu.Attach(orvex::fw::LoadMenuResource(GetExportMenuId()));
    if (!m_pShell)
        return; // the menus go with their objects
    static const char kAnalysis[] = "&Analysis";
    SendToShell(SH_CMD_INSERTMENU, reinterpret_cast<intptr_t>(appMenu.GetSafeHmenu()),
                reinterpret_cast<intptr_t>(kAnalysis));
    SendToShell(SH_CMD_INSERTFILESUBMENU, reinterpret_cast<intptr_t>(exportMenu.GetSafeHmenu()),
                reinterpret_cast<intptr_t>(kExportTitle));
    SendToShell(SH_CMD_SHOWWELLINSPECTOR, 0, 1);
    // The host owns both menus from here on.
    appMenu.Detach();
    // Without the two Detach calls the CMenu destructors would destroy menus that the host is now
    // showing.
    exportMenu.Detach();
}

// Entries are recognised by their text, ampersand included, so a title changed in the menu
// resources must be changed here too.
void CAPInternal::OnInitMenuPopup(CMenu* popup)
{
    int hasPlateInfo = 0;
    SendToShell(SH_CMD_HASPLATEINFO, 0, reinterpret_cast<intptr_t>(&hasPlateInfo));
    // The flag stays 0 if the host does not answer, and the exports that need plate data are then
    // greyed.
    const UINT exportState = MF_BYPOSITION | (hasPlateInfo ? MF_ENABLED : (MF_DISABLED | MF_GRAYED));
    const int count = popup->GetMenuItemCount();
    for (int pos = 0; pos < count; ++pos) {
        std::string text = popup->GetMenuString(static_cast<UINT>(pos), MF_BYPOSITION);
        if (text.size() > kMenuTextLength)
            text.resize(kMenuTextLength);
        if (text == "&Analyze") {
            RefreshDataFlag();
        } else if (text == "&Display" && ChecksDisplayItems()) {
            // The first three positions stand for display modes 0 to 2: mode 1 checks the second
            // item and unchecks the other two. The order of the items must therefore match the
            // modes.
            if (CMenu* sub = popup->GetSubMenu(pos))
                for (int i = 0; i < 3; ++i)
                    sub->CheckMenuItem(static_cast<UINT>(i),
                                       MF_BYPOSITION | (m_nDisplayMode == i ? MF_CHECKED : MF_UNCHECKED));
        } else if (text == kExportTitle) {
            // Position 0, the sample setup export, is always offered.
            if (CMenu* sub = popup->GetSubMenu(pos))
                for (int i = 1, n = sub->GetMenuItemCount(); i < n; ++i)
                    sub->EnableMenuItem(static_cast<UINT>(i), exportState);
        }
    }
}

void CAPInternal::OnCommand(UINT id, intptr_t data)
{
    // These ids are taken before OnApplicationCommand is asked, so an application never sees them
    // there. An id that neither handles ends in the message box, if the application wants it
    // shown.
    switch (id) {
        case AP_CMD_ANALYZE:
            OnAnalyzeCommand(data);
            RedrawApplicationWindow();
            return;
        case AP_CMD_CANANALYZE:
            OnCanAnalyze(data);
            return;
        case AP_CMD_ANALYSISSETTINGS:
            SendToShell(SH_CMD_ANALYSISSETTINGS, 0, 0);
            return;
        case kCmdOmitWell:
            SendToShell(SH_CMD_OMITWELL, 1, 0);
            return;
        default:
            break;
    }
    if (OnApplicationCommand(id, data))
        return;
    if (ShowsCommandNotHandled())
        orvex::Presenter().MessageBox(GetMainWindowHandle(), "Command Not Handled", orvex::ap::kCaption, orvex::mb::OK);
}

void CAPInternal::SetDisplayMode(int mode)
{
    // The mode is stored whatever the grid shows, but only the results grid (2) is redrawn for it.
    m_nDisplayMode = mode;
    int gridMode = 0;
    SendToShell(SH_CMD_GETPLATEGRIDMODE, 0, reinterpret_cast<intptr_t>(&gridMode));
    if (gridMode == 2)
        RedrawApplicationWindow();
}

void CAPInternal::RedrawApplicationWindow()
{
    if (m_pAppWnd)
        m_pAppWnd->RedrawWindow();
}

int CAPInternal::PlateGridMode()
{
    int gridMode = 0;
    SendToShell(SH_CMD_GETPLATEGRIDMODE, 0, reinterpret_cast<intptr_t>(&gridMode));
    return gridMode;
}

bool CAPInternal::ReadCellWell(int well, TAGWELL& record, bool& selected)
{
    selected = false;
    // Wells count from 1. A failure leaves selected false, and record is then not to be used.
    if (well < 1 || SendToShell(SH_CMD_GETWELL, well, reinterpret_cast<intptr_t>(&record)).GetID() != 0)
        return false;
    ONSELECTWELL selection;
    ClearWellSelection(selection, 96);
    SendToShell(SH_CMD_GETWELLSELECTION, 0, reinterpret_cast<intptr_t>(&selection));
    selected = IsWellSelected(selection, well);
    return true;
}

// False means there is nothing to end: either nothing was drawn, or only the background was filled
// and the context's colours are as before. After true the caller finishes with EndScreenCell.
bool CAPInternal::BeginScreenCell(const orvex::ap::WellCell& cell, TAGWELL& record, orvex::ap::ScreenCell& out)
{
    out.gridMode = PlateGridMode();
    if (out.gridMode != 1 && out.gridMode != 2 && out.gridMode != 3)
        return false;
    CDC& dc = *cell.dc;
    out.text = dc.GetTextColor();
    // SetBkColor returns the colour it replaces, so setting 0 and putting the result back reads
    // the current background.
    out.background = dc.SetBkColor(0);
    dc.SetBkColor(out.background);
    dc.FillSolidRect(cell.rect, out.background);
    // One unit in on each side: a cell from 10 to 50 gives a box from 11 to 49.
    out.box = CRect(cell.rect.left + 1, cell.rect.top + 1, cell.rect.right - 1, cell.rect.bottom - 1);
    if (!ReadCellWell(cell.well, record, out.selected))
        return false;
    int cw = 0, ch = 0;
    orvex::ap::CharacterBox(dc, cw, ch);
    out.W = cw + 7;
    out.H = ch;
    return true;
}

bool CAPInternal::BeginPrintedCell(const orvex::ap::WellCell& cell, int fontHeight, TAGWELL& record,
                                   orvex::ap::PrintedCell& out)
{
    out.gridMode = 0;
    SendToShell(SH_CMD_GETPLATEGRIDMODE, 0, reinterpret_cast<intptr_t>(&out.gridMode));
    // The setup and the results grid.
    if (out.gridMode != 1 && out.gridMode != 2)
        return false;
    // Both checks come before the font is selected, so after false the context is untouched and
    // EndPrintedCell must not be called.
    if (cell.well < 1 || SendToShell(SH_CMD_GETWELL, cell.well, reinterpret_cast<intptr_t>(&record)).GetID() != 0)
        return false;
    CDC& dc = *cell.dc;
    out.font.CreateFont(fontHeight, 400, "Arial");
    // The font lives in out, so out must last until EndPrintedCell has selected the old font
    // again.
    out.oldFont = dc.SelectObject(&out.font);
    out.text = dc.GetTextColor();
    out.background = dc.SetBkColor(0);
    dc.SetBkColor(out.background);
    // Must come before the line colours are set below, because the frame is filled with the
    // context's current background colour.
    orvex::ap::FramePrintedCell(dc, cell.rect);
    out.windowText = GetSysColor(COLOR_WINDOWTEXT);
    out.windowColour = GetSysColor(COLOR_WINDOW);
    dc.SetTextColor(out.windowText);
    dc.SetBkColor(out.windowColour);
    return true;
}

COLORREF CAPInternal::DetectorColour(const char* name)
{
    TAGPROBE probe;
    SendToShell(SH_CMD_GETDETECTORBYNAME, reinterpret_cast<intptr_t>(name), reinterpret_cast<intptr_t>(&probe));
    return static_cast<COLORREF>(probe.color);
}

void CAPInternal::AddTab(IPanel* tabs, const char* label, IPanel* panel) { orvex::ap::AddTabToPanel(tabs, label, panel); }

// True means that the window had a usable size, not that each panel was made; any of the pointers
// may still be null.
bool CAPInternal::MakePlateReadPanels(PlateReadPanels& p)
{
    if (!m_pAppWnd)
        return false;
    m_pAppWnd->GetClientRect(&p.rect);
    if (p.rect.Width() <= 0 || p.rect.Height() <= 0)
        return false;
    SendToShell(SH_CMD_GETDC, 0, reinterpret_cast<intptr_t>(&p.instrumentPlugIn));
    // A panel is a child of its parent; without the parent there is no
    // panel (a parentless one would be a stray top-level window).
    using Maker = CXErr (IQZ::*)(const RECT&, CWnd*, IPanel**);
    const auto make = [&](Maker maker, CWnd* parent, IPanel*& out) {
        if (m_pQZ && parent)
            (m_pQZ->*maker)(p.rect, parent, &out);
    };
    // Parents are made before their children. If all pointers start null and the main panel is not
    // made, the other five stay null too.
    make(&IQZ::CreateTabPanel, m_pAppWnd, p.main);
    make(&IQZ::CreateTabPanel, p.main, p.setupTab);
    make(&IQZ::CreateTabPanel, p.main, p.resultsTab);
    make(&IQZ::CreateSetupViewer, p.setupTab, p.setupGrid);
    make(&IQZ::CreateSpectralViewer, p.resultsTab, p.spectra);
    make(&IQZ::CreateResultsPanel, p.resultsTab, p.plate);
    return true;
}

void CAPInternal::ShowPlateReadPanels(const PlateReadPanels& p, TAGTPROTOCOL& protocol,
                                      const std::vector<std::pair<const char*, IPanel*>>& resultPages)
{
    SendToShell(SH_CMD_SETTHERMALPROTOCO, 2001, reinterpret_cast<intptr_t>(&protocol));
    constexpr intptr_t kPlateRead = 2;
    SendToShell(SH_CMD_SETRUNTYPE, 0, kPlateRead);

    // No instrument plug-in, or one that gives no panel, simply means no Instrument tab.
    IPanel* instrument = p.instrumentPlugIn ? p.instrumentPlugIn->CreatePanel(p.main, m_pShell) : nullptr;

    // Tabs are appended, so the order of these calls is the order on the screen; the application's
    // own result pages follow Plate and Spectra in the order given.
    AddTab(p.main, "Setup", p.setupTab);
    AddTab(p.setupTab, "Plate", p.setupGrid);
    if (instrument)
        AddTab(p.main, "Instrument", instrument);
    AddTab(p.main, "Results", p.resultsTab);
    AddTab(p.resultsTab, "Plate", p.plate);
    AddTab(p.resultsTab, "Spectra", p.spectra);
    for (const auto& [label, page] : resultPages)
        AddTab(p.resultsTab, label, page);

    // Sent last, when all tabs are in place. The first value depends on the instrument tab: 0 with
    // it, 0xFF00 without.
    SendToShell(SH_CMD_SETMAINPANEL, instrument ? 0 : 0xFF00, reinterpret_cast<intptr_t>(p.main));
}

void orvex::ap::MakeSingleReadProfile(TAGTPROTOCOL& protocol, uint16_t holdSeconds)
{
    // Clears whatever the caller's record held, so that only the single stage and step filled in
    // below remain and just the hold time varies.
    protocol = TAGTPROTOCOL{};
    protocol.stageCount = 1;
    protocol.sampleVolume = 50;
    TAGTCYCLE& stage = protocol.stages[0];
    stage.cyclingFlag = 1;
    stage.repetitions = 1;
    stage.stepCount = 1;
    TAGTSTEP& step = stage.steps[0];
    step.flags = 4;
    step.ramp = 100;
    step.temperature = 600;
    step.holdTime = holdSeconds;
}

bool CAPInternal::SendExportCommand(UINT id, std::span<const ExportCommand> exports)
{
    for (const ExportCommand& e : exports)
        if (e.command == id) {
            // The first matching entry wins. The host's result is not looked at, so true means
            // that the command was known, not that the export succeeded.
            SendToShell(e.request, 0, e.data);
            return true;
        }
    return false;
}

bool CAPInternal::OnPlateReadCommand(UINT id, UINT calibrationCommand, UINT spectraCommand,
                                     const std::function<void()>& exportResults)
{
    // The calibration and spectra ids differ between applications and so come from the caller. The
    // table is searched before the switch, so an id given here must not equal 4000, 4006 or 4009,
    // or the export would take its place.
    const ExportCommand exports[] = {
        {4002, SH_CMD_EXPORTCOMPONENT, 0},
        {4003, SH_CMD_EXPORTDELTARN, 0},
        {4008, SH_CMD_EXPORTSAMPLESETUP, 0},
        {calibrationCommand, SH_CMD_EXPORTCALIBRATION, 0},
        {spectraCommand, SH_CMD_EXPORTSPECTRA, 0},
    };
    if (SendExportCommand(id, exports))
        return true;
    switch (id) {
        case 4000:
            SetDisplayMode(0);
            return true;
        case 4006:
            SetDisplayMode(1);
            return true;
        case 4009:
            // An empty function still counts as handled.
            if (exportResults)
                exportResults();
            return true;
        default:
            return false;
    }
}

bool CAPInternal::AnalyzePlateReadData()
{
    int code = 0;
    // The code comes back through param here, not data. Any value but 0 shows its message and
    // stops before the analysis steps.
    SendToShell(SH_CMD_CHECKPLATESETUP, reinterpret_cast<intptr_t>(&code), 0);
    if (code != 0) {
        ShowPlateSetupMessage(code);
        return false;
    }
    // CreateApplication must have fetched m_pKX by now. The three steps run only for a plate setup
    // that gave code 0.
    m_pKX->PrepareAnalysis(nullptr);
    m_pKX->Multicomponent(nullptr);
    m_pKX->BuildReporterMatrices(nullptr, false);
    return true;
}
