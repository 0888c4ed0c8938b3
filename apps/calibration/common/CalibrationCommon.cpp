/*
 * Connects the calibration applications to their host and draws their plates, keeping no state
 * here: data is asked from the host by numbered request, and answers come back through a pointer
 * passed as an integer. CreateViews needs a window with a size; it builds the tab tree from the
 * root down, sends the run profile and hands over the main panel. InstallMenus and ApplyPopupRules
 * deal with the menus, and DrawCalibrationCell paints one grid cell on the caller's device
 * context. Wells count from 1 throughout.
 */
#include "CalibrationCommon.h"

#include "APFramework.h"
#include "DC.h"
#include "DocumentQueries.h"
#include "IDC.h"
#include "IQZ.h"
#include "KVR2FileManager.h"
#include "Menu.h"
#include "MenuResources.h"
#include "Panel.h"
#include "QZTabPanel.h"
#include "RequestIds.h"
#include "WellRecord.h"
#include "Wnd.h"

#include <cstdio>
#include <cstring>

namespace orvex::cal {

namespace {

// Without a host nothing is sent and the caller's out variable keeps its value, so callers must
// initialise theirs before asking.
CXErr Send(CXDispatch* sender, CXDispatch* host, int32_t request, intptr_t param, intptr_t data)
{
    return host ? host->DoCommand(sender, request, param, data) : CXErr(-1);
}

template <class T>
intptr_t Out(T* p)
{
    return reinterpret_cast<intptr_t>(p);
}

void AddTab(IPanel* tabs, const char* label, IPanel* panel)
{
    // Every tab panel of the tree comes from IQZ::CreateTabPanel.
    if (tabs)
        static_cast<CQZTabPanel*>(tabs)->AddTab(label, panel);
}

} // namespace

// The manager is asked for anew at each call rather than kept, so a changed answer from the host
// takes effect at once.
KVR2FileManager* AskFileManager(CXDispatch* sender, CXDispatch* host)
{
    KVR2FileManager* manager = nullptr;
    Send(sender, host, SH_CMD_GETFILEMANAGER, 0, Out(&manager));
    return manager;
}

int PlateSize(CXDispatch* sender, CXDispatch* host)
{
    const KVR2FileManager* manager = AskFileManager(sender, host);
    return manager ? manager->GetPlateSize() : 0;
}

int FramesInWell(CXDispatch* sender, CXDispatch* host, int well)
{
    const KVR2FileManager* manager = AskFileManager(sender, host);
    return manager ? manager->GetDataCntInWell(well, kRawDataType) : 0;
}

bool ReadWellAverage(CXDispatch* sender, CXDispatch* host, float values[kSpectrumValues], int well)
{
    std::fill(values, values + kSpectrumValues, 0.0f);
    if (well < 1 || !host)
        return false;
    KVR2FileManager* manager = AskFileManager(sender, host);
    // Without a manager the frame count is 0, so the loop never touches the null pointer.
    const int frames = manager ? manager->GetDataFrameCount(kRawDataType) : 0;
    bool found = false;
    // Sums in double: a float sum of many frames of large counts would
    // lose the units.
    double sums[kSpectrumValues] = {};
    for (int frame = 0; frame < frames; ++frame) {
        MartenSpectrum spectrum(frame, well);
        manager->LoadSpectrum(&spectrum, nullptr);
        found = !spectrum.IsMissing();
        const uint32_t* raw = spectrum.GetValues();
        for (int i = 0; i < kSpectrumValues; ++i)
            sums[i] += raw[i];
    }
    // No frames divide by 1 and give zeros rather than 0 / 0; two frames of 100 and 300 give 200.
    const double divisor = frames > 1 ? frames : 1;
    for (int i = 0; i < kSpectrumValues; ++i)
        values[i] = static_cast<float>(sums[i] / divisor);
    return found;
}

std::string WellName(int well, int wells)
{
    int rows = 0, columns = 0;
    GetPlateGeometry(wells, rows, columns);
    if (well < 1 || columns < 1)
        return {};
    char text[16];
    // Wells count from 1, hence the subtraction: with 12 columns well 13 gives letter B and column
    // 1, so B1.
    std::snprintf(text, sizeof text, "%c%d", static_cast<char>('A' + (well - 1) / columns), (well - 1) % columns + 1);
    return text;
}

bool NameUnnamedWells(CXDispatch* sender, CXDispatch* host, int wells, const std::function<std::string(int)>& nameOf)
{
    if (!host || wells < 1)
        return false;
    // A full pass before any write: a single named well leaves the whole plate as it is, so a
    // partly named plate is not filled in.
    for (int well = 1; well <= wells; ++well) {
        TAGWELL record;
        Send(sender, host, SH_CMD_GETWELL, well, Out(&record));
        if (!ArrayText(record.sampleName).empty())
            return false;
    }
    for (int well = 1; well <= wells; ++well) {
        // The well's own record: its detectors and omitted flag stay its own.
        TAGWELL record;
        Send(sender, host, SH_CMD_GETWELL, well, Out(&record));
        record.SetSampleName(nameOf(well));
        Send(sender, host, SH_CMD_SETWELL, well, Out(&record));
    }
    return true;
}

void MakeCalibrationProfile(TAGTPROTOCOL& protocol, uint16_t holdSeconds)
{
    orvex::ap::MakeSingleReadProfile(protocol, holdSeconds);
}

bool CreateViews(CXDispatch* sender, CXDispatch* host, IQZ* qz, CWnd* window, const ViewsSetup& setup, Views& views)
{
    if (!window)
        return false;
    CRect r;
    window->GetClientRect(&r);
    if (r.Width() < 1 || r.Height() < 1)
        return false;

    // Stays null when no instrument is handed back, and the Instrument tab is then left out.
    IDC* instrument = nullptr;
    Send(sender, host, SH_CMD_GETDC, 0, Out(&instrument));

    IPanel* main = nullptr;
    IPanel* setupTabs = nullptr;
    IPanel* resultsTabs = nullptr;
    IPanel* setupViewer = nullptr;
    IPanel* resultsPanel = nullptr;
    IPanel* spectra = nullptr;
    // A panel is a child of its parent: without the parent, no panel.
    using Maker = CXErr (IQZ::*)(const RECT&, CWnd*, IPanel**);
    // Parents must be made before their children, so the calls below run from the root down; a
    // parent that was not made stays null and its branch is skipped.
    const auto make = [&](Maker maker, CWnd* parent, IPanel*& out) {
        if (qz && parent)
            (qz->*maker)(r, parent, &out);
    };
    make(&IQZ::CreateTabPanel, window, main);
    make(&IQZ::CreateTabPanel, main, setupTabs);
    make(&IQZ::CreateTabPanel, main, resultsTabs);
    make(&IQZ::CreateSetupViewer, setupTabs, setupViewer);
    make(&IQZ::CreateResultsPanel, resultsTabs, resultsPanel);
    make(&IQZ::CreateSpectralViewer, resultsTabs, spectra);
    views.main = main;
    views.report = resultsTabs && setup.makeReport ? setup.makeReport(resultsTabs, r) : nullptr;

    // The profile and run type are sent whether or not the panels could be made.
    TAGTPROTOCOL protocol;
    MakeCalibrationProfile(protocol, setup.holdSeconds);
    Send(sender, host, SH_CMD_SETTHERMALPROTOCO, 2001, Out(&protocol));
    Send(sender, host, SH_CMD_SETRUNTYPE, 0, setup.runType);

    views.instrument = instrument && main ? instrument->CreatePanel(main, host) : nullptr;

    AddTab(main, "Setup", setupTabs);
    AddTab(setupTabs, "Plate", setupViewer);
    if (views.instrument)
        AddTab(main, "Instrument", views.instrument);
    AddTab(main, "Results", resultsTabs);
    AddTab(resultsTabs, "Plate", resultsPanel);
    AddTab(resultsTabs, "Spectra", spectra);
    AddTab(resultsTabs, "Report", views.report);

    // Handed over last, once the tabs are attached, so the host receives the complete tree.
    Send(sender, host, SH_CMD_SETMAINPANEL, views.instrument ? 0 : 0xFF00, Out(main));
    return true;
}

void InstallMenus(CXDispatch* sender, CXDispatch* host, int applicationMenu, int exportMenu)
{
    // Asked as the host expects it; the answer changes nothing here.
    uint8_t hasPreRead = 0;
    Send(sender, host, SH_CMD_HASPREREADDATA, 0, Out(&hasPreRead));
    CMenu appMenu;
    CMenu export_;
    appMenu.Attach(orvex::fw::LoadMenuResource(applicationMenu));
    export_.Attach(orvex::fw::LoadMenuResource(exportMenu));
    if (!host)
        return;
    static const char kAnalysis[] = "&Analysis";
    static const char kExport[] = "&Export";
    Send(sender, host, SH_CMD_INSERTMENU, Out(appMenu.GetSafeHmenu()), Out(kAnalysis));
    Send(sender, host, SH_CMD_INSERTFILESUBMENU, Out(export_.GetSafeHmenu()), Out(kExport));
    Send(sender, host, SH_CMD_SHOWWELLINSPECTOR, 0, 1);
    // The host has copied what it shows; the loaded menus go with their
    // objects.
}

void ApplyPopupRules(CXDispatch* sender, CXDispatch* host, CMenu* popup)
{
    if (!popup)
        return;
    // Stays 0 without a host, so the items end up greyed.
    int hasPlateInfo = 0;
    Send(sender, host, SH_CMD_HASPLATEINFO, 0, Out(&hasPlateInfo));
    const UINT state = MF_BYPOSITION | (hasPlateInfo ? MF_ENABLED : (MF_DISABLED | MF_GRAYED));
    const int count = popup->GetMenuItemCount();
    for (int pos = 0; pos < count; ++pos) {
        // Items are found by their exact text, ampersand included, so a reworded or translated
        // entry would no longer follow the rule.
        const std::string text = popup->GetMenuString(static_cast<UINT>(pos), MF_BYPOSITION);
        if (text == "&Analyze") {
            popup->EnableMenuItem(static_cast<UINT>(pos), state);
        } else if (text == "&Export") {
            // Item 0 keeps its state: in a submenu of four, positions 1, 2 and 3 change.
            if (CMenu* sub = popup->GetSubMenu(pos))
                for (int i = 1, n = sub->GetMenuItemCount(); i < n; ++i)
                    sub->EnableMenuItem(static_cast<UINT>(i), state);
        }
    }
}

void DrawCalibrationCell(const CalibrationCell& cell, int mode, bool selected, bool omitted,
                         const std::string& sampleName, const std::string* lines, int lineCount)
{
    if (!cell.dc || mode == kGridNone)
        return;
    CDC& dc = *cell.dc;
    // A cell of 0, 0, 40, 20 gives a box of 1, 1, 39, 19 and, further down, a text inset of 3, 3,
    // 37, 17, which keeps the text off the frame.
    const CRect box(cell.rect.left + 1, cell.rect.top + 1, cell.rect.right - 1, cell.rect.bottom - 1);
    CPen frame(PS_SOLID, 2, RGB(0, 0, 0));
    CBrush selectedFill(GetSysColor(COLOR_SCROLLBAR));
    CBrush windowFill(GetSysColor(COLOR_WINDOW));
    const auto framed = [&](CBrush* fill) {
        // The old pen and brush go back before the local ones are destroyed: a GDI object must not
        // be deleted while a device context holds it.
        CPen* oldPen = dc.SelectObject(&frame);
        CBrush* oldBrush = dc.SelectObject(fill);
        dc.Rectangle(box);
        dc.SelectObject(oldPen);
        dc.SelectObject(oldBrush);
    };
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    const COLORREF oldText = dc.GetTextColor();
    CRect inset(box.left + 2, box.top + 2, box.right - 2, box.bottom - 2);
    switch (mode) {
        case kGridSetup:
            // Both branches fill the box before the name is drawn; kGridResults fills it just for
            // a selected well, so an unselected cell there keeps the background it has.
            if (selected)
                framed(&selectedFill);
            else
                dc.FillRect(box, &windowFill);
            dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
            dc.DrawText(" " + sampleName, &inset, DT_LEFT | DT_SINGLELINE | DT_NOCLIP);
            break;
        case kGridResults:
            if (selected)
                framed(&selectedFill);
            if (lines && lineCount > 0) {
                std::string text;
                // Line breaks go between the lines, not after the last; DT_SINGLELINE is absent
                // below so that DrawText honours them.
                for (int i = 0; i < lineCount; ++i)
                    text += (i ? "\n" : "") + lines[i];
                dc.SetTextColor(RGB(0, 0, 0));
                dc.DrawText(text, &inset, DT_LEFT | DT_NOCLIP);
            }
            break;
        default:
            if (selected) {
                // The frame alone: the cell's own drawing stays visible.
                CPen* oldPen = dc.SelectObject(&frame);
                // The box's right and bottom edges are exclusive, so the corners step back by 1 to
                // match what Rectangle outlines.
                dc.MoveTo(box.left, box.top);
                dc.LineTo(box.right - 1, box.top);
                dc.LineTo(box.right - 1, box.bottom - 1);
                dc.LineTo(box.left, box.bottom - 1);
                dc.LineTo(box.left, box.top);
                dc.SelectObject(oldPen);
            }
            break;
    }
    // Drawn after the switch so that the cross lies over any fill and text.
    if (omitted) {
        CPen cross(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
        CPen* oldPen = dc.SelectObject(&cross);
        dc.MoveTo(box.left, box.top);
        dc.LineTo(box.right, box.bottom);
        dc.MoveTo(box.right, box.top);
        dc.LineTo(box.left, box.bottom);
        dc.SelectObject(oldPen);
    }
    // The context is the caller's, so its text colour and background mode are put back for the
    // next drawing.
    dc.SetTextColor(oldText);
    dc.SetBkMode(oldMode);
}

// Data must point to a complete ONSELECTWELL, as its full size is copied. For null the target
// keeps its former selection.
void CopySelection(ONSELECTWELL& target, intptr_t data)
{
    if (data)
        std::memcpy(&target, reinterpret_cast<const void*>(data), sizeof target);
}

} // namespace orvex::cal
