// The application plug-in framework: what every assay application library
// shares. Linked statically into each plug-in (hidden), so every library has
// its own module object, its own chart binding object and its own resource
// module name. A plug-in describes itself with an ApplicationDescription,
// derives its application object from CAPInternal and defines its two
// exports with FillApplicationInfo and CreateApplicationObject.
#pragma once

#include "IAP.h"
#include "Menu.h"
#include "OnSelectWell.h"
#include "Wnd.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class CPresentationGraphics;
class IKX;
class IQZ;
class KVR2FileManager;
class CAPInternal;
class CAssayAnalysis;
class IDC;
class IPanel;
struct TAGTPROTOCOL;
struct TAGWELL;

namespace orvex::ap {

struct WellCell;
struct ScreenCell;
struct PrintedCell;

// The caption of the plug-ins' message boxes.
inline constexpr const char* kCaption = "K4Q KVR";

// What a library says of itself.
struct ApplicationDescription {
    int32_t id = 0;    // the assay type (TAGAPPINFO)
    int32_t stamp = 0; // kAppStampAnalysis or kAppStampCalibration
    const char* name = "";
    // Registers the library's dialog templates and menus under the module
    // name given; called once, before the first application object is made.
    void (*registerResources)(const std::string& module) = nullptr;
};

using ApplicationMaker = CAPInternal* (*)(CXDispatch* shell, CPresentationGraphics* graphics);

// GetApplicationInfo: the record as the contract writes it (id, stamp, the
// name, its terminator and one more zero, the 16-bit field and the 256
// reserved bytes); the padding and the name field beyond the second zero
// are left as they were. 0; -1 for a null record.
int FillApplicationInfo(TAGAPPINFO* info, const ApplicationDescription& description);

// CreateApplication: the library's graphics object is made and initialised
// with the program folder on the first call only (a failed INIT is not
// retried); null when that INIT failed or the object cannot be made.
IAP* CreateApplicationObject(CXDispatch* shell, const ApplicationDescription& description, ApplicationMaker make);

// The library's resource module name (its file path): every host entry
// runs in its scope.
const std::string& ModuleName();

// The library's graphics object; null before the first CreateApplication.
CPresentationGraphics* ModuleGraphics();

// The profile of a plate read and of a calibration run: one stage, one step
// at 60.0 degrees held holdSeconds, 50 microlitres.
void MakeSingleReadProfile(TAGTPROTOCOL& protocol, uint16_t holdSeconds);

} // namespace orvex::ap

// The library's module object: holds the graphics object, deleted (and the
// chart binding released) when the library goes.
class CAPModuleApp {
public:
    static CAPModuleApp& Get();
    ~CAPModuleApp();
    CAPModuleApp(const CAPModuleApp&) = delete;
    CAPModuleApp& operator=(const CAPModuleApp&) = delete;

    CPresentationGraphics* m_pGraphics = nullptr;
    bool m_bResourcesRegistered = false;

private:
    CAPModuleApp();
};

// The common part of every application object: events, start-up, menus,
// pop-up rules and command routing. Applications override the hooks.
class CAPInternal : public IAP {
public:
    CAPInternal(CXDispatch* shell, CPresentationGraphics* graphics);
    ~CAPInternal() override;

    // Every event, in the library's resource scope; always 0.
    CXErr DoCommand(CXDispatch* sender, int32_t request, intptr_t param, intptr_t data) override;
    void Reserved1() override {}
    CXErr CreateApplication() override;
    void DestroyApplication() override;

    // the instrument information is the CXDispatch base's (m_InstInfo)
    CXDispatch* m_pShell;
    CAssayAnalysis* m_pAnalysis = nullptr;
    CPresentationGraphics* m_pGraphics;
    KVR2FileManager* m_pFileManager = nullptr;
    IKX* m_pKX = nullptr;
    IQZ* m_pQZ = nullptr;
    CWnd* m_pAppWnd = nullptr;
    char m_szApplicationName[256] = {};
    int m_nDisplayMode = 0;

protected:
    // ---- what an application says of itself ----
    // Task names registered at start-up, in order.
    virtual std::vector<std::string> GetTaskNames() const { return {}; }
    // Menu resource ids of the application menu and the export menu.
    virtual int GetApplicationMenuId() const { return 131; }
    virtual int GetExportMenuId() const { return 133; }
    // Unknown commands: show "Command Not Handled" or stay silent.
    virtual bool ShowsCommandNotHandled() const { return true; }
    // The "&Display" pop-up's items are checked by the display mode.
    virtual bool ChecksDisplayItems() const { return true; }
    // Just before the menus are loaded (their ids may depend on the
    // document).
    virtual void OnBeforeMenus() {}
    // The can-analyse query (5901): the int at data, when given, says
    // whether the host may analyse; any plate by default.
    virtual void OnCanAnalyze(intptr_t data)
    {
        if (data)
            *reinterpret_cast<int*>(data) = 1;
    }

    // ---- event hooks (the window and data already checked) ----
    virtual void OnInitialUpdate(CWnd* window) { (void)window; }
    virtual void OnDrawWell(intptr_t cell) { (void)cell; }
    virtual void OnSelectionChanged(const ONSELECTWELL& selection) { (void)selection; }
    virtual void OnReportSettings() {}
    virtual void OnAnalyze() {}
    // "&Analyze" with the command's data: the analysis, by default without it.
    virtual void OnAnalyzeCommand(intptr_t data)
    {
        (void)data;
        OnAnalyze();
    }
    // "&Analyze" is about to show: refresh what tells the host the document
    // has data.
    virtual void RefreshDataFlag() {}
    // The application's own commands (4000-4999 but Omit Well): true when
    // handled.
    virtual bool OnApplicationCommand(UINT id, intptr_t data)
    {
        (void)id;
        (void)data;
        return false;
    }

    // ---- helpers for applications ----
    // Sends a request to the host; -1 without one.
    CXErr SendToShell(int32_t request, intptr_t param, intptr_t data);
    // A display-mode command: stores the mode, then redraws the application
    // window when the host's plate grid shows the application's drawing
    // (grid mode 2).
    void SetDisplayMode(int mode);
    void RedrawApplicationWindow();
    // The host's plate grid mode (4113); 0 without a host.
    int PlateGridMode();
    // The record of a well cell (4030) and whether the host's selection
    // (4037) holds the well; false when the host has no such well.
    bool ReadCellWell(int well, TAGWELL& record, bool& selected);
    // The start of a well cell on the screen in the setup, results or
    // graphs grid: the cell filled in the context's background colour, the
    // well read, the geometry reckoned from the context's character box.
    // False, and nothing more to draw, in any other grid (the cell left as
    // it is) or when the host has no such well.
    bool BeginScreenCell(const orvex::ap::WellCell& cell, TAGWELL& record, orvex::ap::ScreenCell& out);
    // The start of a printed well cell in the setup or results grid: the
    // well read, the cell's font (its cell height given) selected, the cell
    // framed, the lines' colours set. False, and nothing to print, in any
    // other grid or for a well the host does not have.
    bool BeginPrintedCell(const orvex::ap::WellCell& cell, int fontHeight, TAGWELL& record,
                          orvex::ap::PrintedCell& out);
    // The colour of a detector of the host's detector list.
    COLORREF DetectorColour(const char* name);

    // ---- the views of the plate-read applications ----
    // The panels they share: the main tab panel with "Setup" (Plate) and
    // "Results" (Plate, Spectra) and, between them, the instrument's tab.
    struct PlateReadPanels {
        CRect rect;
        IDC* instrumentPlugIn = nullptr;
        IPanel* main = nullptr;
        IPanel* setupTab = nullptr;
        IPanel* resultsTab = nullptr;
        IPanel* setupGrid = nullptr;
        IPanel* spectra = nullptr;
        IPanel* plate = nullptr;
    };
    // The shared panels in a window that has a size; false (nothing made)
    // while it has none.
    bool MakePlateReadPanels(PlateReadPanels& panels);
    // Sends the protocol and the plate-read run type, adds the instrument's
    // panel, lays out the tabs with the application's own Results pages
    // after Spectra and hands the host the main panel.
    void ShowPlateReadPanels(const PlateReadPanels& panels, TAGTPROTOCOL& protocol,
                             const std::vector<std::pair<const char*, IPanel*>>& resultPages);
    // Appends a tab to a tab panel; nothing for a null tab panel.
    virtual void AddTab(IPanel* tabs, const char* label, IPanel* panel);
    // A page of the Results tab, made and created as its child; null, with
    // nothing left behind, without the tab or when the window cannot be made.
    template <class Page, class... Args>
    static Page* MakeResultsPage(const PlateReadPanels& panels, Args&&... args)
    {
        if (!panels.resultsTab)
            return nullptr;
        auto* page = new Page(std::forward<Args>(args)...);
        if (page->Create("", WS_CHILD, panels.rect, panels.resultsTab, 0xFFFF, nullptr))
            return page;
        delete page;
        return nullptr;
    }

    // ---- the commands the assay applications share ----
    // An export command of the application's File > Export menu: the host's
    // export request, sent with its data word.
    struct ExportCommand {
        UINT command;
        int32_t request;
        intptr_t data;
    };
    // Sends the request of the export command id names; false when the
    // table has no such command.
    bool SendExportCommand(UINT id, std::span<const ExportCommand> exports);
    // The plate-read applications' commands: their exports (Calibration Data
    // and Spectra stand at ids of each application's own menu), the two
    // display modes (4000, 4006) and Results (4009) through the
    // application's own viewer. True when handled.
    bool OnPlateReadCommand(UINT id, UINT calibrationCommand, UINT spectraCommand,
                            const std::function<void()>& exportResults);
    // The engine's part of a plate-read analysis once the post-read is in:
    // the plate-setup check, then prepare, multicomponent and the reporter
    // matrices. False (with the check's message shown) when the plate setup
    // is refused; nothing is analysed then.
    bool AnalyzePlateReadData();

private:
    void OnActivateView();
    void OnInitMenuPopup(CMenu* popup);
    void OnCommand(UINT id, intptr_t data);
};
