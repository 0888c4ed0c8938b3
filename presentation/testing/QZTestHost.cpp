/*
 * Answers viewers' requests from plain fields and plays the view that places panels. Each request
 * arrives with two integer words, which its handler reads as a value or as the address to write
 * to, depending on the request. Layout requests change the host's fields first and then call the
 * window, which reads those fields back to divide its client area between main panel and plate
 * grid. The recording panel logs the calls it gets, so a test can compare their order. The host
 * must outlive its window, whose destructor still writes to it.
 */
#include "QZTestHost.h"

#include "AcqData.h"
#include "AnalysisSettings.h"
#include "EndToEndPlate.h"
#include "RequestIds.h"

#include <algorithm>
#include <cstring>

namespace qztest {

namespace {

// Nothing checks the type: T must be exactly what the sender's address points to, or the write has
// the wrong width.
template <class T>
T* Out(intptr_t word)
{
    return reinterpret_cast<T*>(word);
}

// A reading of an out word as the document writes it.
template <class T>
orvex::testing::RecordingHost::Handler Put(const T& value)
{
    // The field is captured by reference, so a test may change it after registration and the next
    // request sees the new value. It must therefore outlive the handler, and its type fixes how
    // many bytes are written: one for running, an int for analyzed.
    return [&value](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *Out<T>(data) = value;
        return CXErr(0);
    };
}

// At most size characters, the rest of the buffer NULs, no terminator forced.
void CopyText(const CString& text, intptr_t buffer, intptr_t size)
{
    // A negative size must stop here, because the cast to size_t below would turn it into a huge
    // count.
    if (!buffer || size <= 0)
        return;
    char* out = Out<char>(buffer);
    // With the 17 characters of "Test Document.kvr", a size of 8 gives "Test Doc" and no NUL,
    // while a size of 32 gives the whole title and 15 NULs.
    const size_t n = std::min(text.size(), static_cast<size_t>(size));
    std::memcpy(out, text.data(), n);
    std::memset(out + n, 0, static_cast<size_t>(size) - n);
}

// Cursor resources of the three cursor requests.
constexpr int kLockedDragCursor = 186;
constexpr int kDragCursor = 170;
constexpr int kMeltCursor = 171;

} // namespace

ViewerTestHost::ViewerTestHost(KVR2FileManager* manager, int wells) : kxtest::EngineTestHost(manager, wells)
{
    AnswerViewerRequests();
}

// The manager is shared by address, so the source plate must outlive this host. The fields are
// assigned once, here; assigning new ones to the source host later does not change this one.
ViewerTestHost::ViewerTestHost(kxtest::EndToEndPlate& source)
    : kxtest::EngineTestHost(&source.Document().Manager(), source.Options().plateSize)
{
    const kxtest::EngineTestHost& from = source.Host();
    plate = from.plate;
    probes = from.probes;
    dyeList = from.dyeList;
    passive = from.passive;
    cycleCount = from.cycleCount;
    runFinished = from.runFinished;
    meltingStart = from.meltingStart;
    AnswerViewerRequests();
}

// Only one earlier cursor is kept, so each switch-on needs its switch-off before the next. From 0,
// a drag request with 1 stores 0 and sets 170; any other value then brings 0 back.
void ViewerTestHost::SetCursorRequest(int resource, intptr_t on)
{
    if (on == 1) {
        m_nKeptCursor = cursor;
        cursor = resource;
    } else {
        cursor = m_nKeptCursor;
    }
}

void ViewerTestHost::AnswerViewerRequests()
{
    On(SH_CMD_SELECTANALYSISDETECTOR, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        const auto* name = Out<const CString>(param);
        if (!name)
            return CXErr(0);
        // The name is stored even when no probe has it; only the answer byte tells the two cases
        // apart.
        selectedDetector = *name;
        if (data)
            *Out<uint8_t>(data) = probes.count(*name) ? 1 : 0;
        return CXErr(0);
    });
    // Wells are numbered from 1: on a 96-well plate 1 to 96 are answered, and for 0 or 97 the
    // caller's record stays untouched.
    On(SH_CMD_GETWELL, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        if (data && param >= 1 && param <= plate.wellCount)
            *Out<TAGWELL>(data) = plate.wells[param];
        return CXErr(0);
    });
    On(SH_CMD_GETWELLCOUNT, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (data)
            *Out<int>(data) = plate.wellCount;
        return CXErr(0);
    });
    // Here param is the buffer and data its size, not an address.
    On(SH_CMD_GETTITLETEXT, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        CopyText(title, param, data);
        return CXErr(0);
    });
    On(SH_CMD_ISANALYZED, Put(analyzed));
    On(SH_CMD_GETDATAFLAG, Put(dataFlag));
    On(SH_CMD_GETDATAFLAG2, Put(dataFlag2));
    On(SH_CMD_ISRUNNING, Put(running));
    On(SH_CMD_GETANALYSISSETTINGSMAP, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        if (fileManager && data)
            *Out<CAnalysisSettingsMap*>(data) = fileManager->GetAnalysisSettingsMap(Out<const char>(param));
        return CXErr(0);
    });
    // Here param is the address of a char pointer, not the text itself, hence the extra
    // dereference. A null name answers null, but without a settings map the out word is left as it
    // was.
    On(SH_CMD_LOOKUPRESULTS, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        if (!param || !data || !fileManager)
            return CXErr(0);
        if (CAnalysisSettingsMap* map = fileManager->GetAnalysisSettingsMap(nullptr)) {
            const char* name = *Out<const char* const>(param);
            *Out<CAnalysisSettings*>(data) = name ? fileManager->GetAnalysisSettingsByDetector(map, name) : nullptr;
        }
        return CXErr(0);
    });
    // Both words are outputs and differ in type, int for the reading count and long for the plate
    // size; neither is written unless both are given.
    On(SH_CMD_GETPLATEINFO, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        if (param && data) {
            *Out<int>(param) = fileManager ? fileManager->GetDataFrameCount(kRawDataType) : 0;
            *Out<long>(data) = fileManager ? fileManager->GetPlateSize() : 0;
        }
        return CXErr(0);
    });
    On(SH_CMD_GETWELLTEXT, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        if (data)
            *Out<CString>(data) = param ? "Well: " + wellText : wellCaption;
        return CXErr(0);
    });
    On(SH_CMD_GETDOCDETECTORNAMES, [this](CXDispatch*, int32_t, intptr_t param, intptr_t) {
        auto* names = Out<CStringList>(param);
        if (!names)
            return CXErr(0);
        // A list that is set but empty answers with no names; only an unset one falls back to the
        // probes.
        if (documentDetectors) {
            *names = *documentDetectors;
        } else {
            names->clear();
            for (const auto& [name, probe] : probes)
                names->push_back(name);
        }
        return CXErr(0);
    });
    const std::pair<int32_t, int> cursors[] = {{SH_CMD_SETLOCKEDDRAGCURSOR, kLockedDragCursor},
                                               {SH_CMD_SETDRAGCURSOR, kDragCursor},
                                               {SH_CMD_SETMELTCURSOR, kMeltCursor}};
    // The resource is copied into each handler, since the array is gone by the time a request
    // arrives.
    for (const auto& [request, resource] : cursors)
        On(request, [this, resource = resource](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            SetCursorRequest(resource, data);
            return CXErr(0);
        });

    // Layout: what the document passes to its view.
    On(SH_CMD_SETMAINPANEL, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        // A null panel is ignored here; calling the window's SetMainPanel directly does accept
        // null.
        if (!data)
            return CXErr(0);
        mainPanel = Out<IPanel>(data);
        if (m_pWindow)
            m_pWindow->SetMainPanel(mainPanel);
        return CXErr(0);
    });
    On(SH_CMD_POPULATE, [this](CXDispatch*, int32_t, intptr_t, intptr_t data) {
        if (mainPanel)
            mainPanel->Populate(static_cast<POPULATE_REASON>(data));
        return CXErr(0);
    });
    On(SH_CMD_RECALCLAYOUT, [this](CXDispatch*, int32_t, intptr_t, intptr_t) {
        if (m_pWindow)
            m_pWindow->RecalcLayout();
        return CXErr(0);
    });
    On(SH_CMD_SEARCHID, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        if (data)
            *Out<IPanel*>(data) = mainPanel ? mainPanel->SearchID(static_cast<int>(param)) : nullptr;
        return CXErr(0);
    });
    // The fields are set before the window is called because its layout reads them, not the
    // arguments. Mode 0 drops the fixed state, so a fixed request with mode 0 and height 50 stores
    // false and 0; a height of -5 in another mode stores 0. Each handler keeps its own copy of
    // this local lambda.
    auto grid = [this](int mode, bool fixed, int height) {
        gridMode = mode;
        gridFixed = mode != 0 && fixed;
        gridFixedHeight = gridFixed ? std::max(0, height) : 0;
        if (m_pWindow)
            m_pWindow->ShowPlateGrid(mode, fixed, height);
    };
    On(SH_CMD_SHOWPLATEGRID, [grid](CXDispatch*, int32_t, intptr_t param, intptr_t) {
        grid(static_cast<int>(param), false, 0);
        return CXErr(0);
    });
    On(SH_CMD_SHOWPLATEGRIDFIXED, [grid](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
        grid(static_cast<int>(param), true, static_cast<int>(data));
        return CXErr(0);
    });
    On(SH_CMD_HIDEPLATEGRID, [grid](CXDispatch*, int32_t, intptr_t, intptr_t) {
        grid(0, false, 0);
        return CXErr(0);
    });
    On(SH_CMD_GETPLATEGRIDMODE, Put(gridMode));
    // 4114 is only recorded: the tests look at its DC and print info.
    On(SH_CMD_PRINTPLATEGRID, [](CXDispatch*, int32_t, intptr_t, intptr_t) { return CXErr(0); });
}

// ---- the view's stand-in ----------------------------------------------------

LayoutHostWindow::LayoutHostWindow(ViewerTestHost& host, CSize size) : m_Host(host)
{
    // Mapped before Create so that a size message sent during creation already finds its handler.
    MapMessage(WM_SIZE, [this](WPARAM, LPARAM) {
        RecalcLayout();
        return LRESULT(0);
    });
    Create(nullptr, CRect(0, 0, size.cx, size.cy), 0, true);
    m_Host.SetWindow(this);
}

LayoutHostWindow::~LayoutHostWindow()
{
    // The host lets go of the window and the panel first, so no request can reach a window being
    // destroyed.
    m_Host.SetWindow(nullptr);
    m_Host.mainPanel = nullptr;
    DestroyWindow();
}

// Activation comes before layout, because the layout skips a panel without a window handle and a
// panel may gain one while activating.
void LayoutHostWindow::SetMainPanel(IPanel* panel)
{
    m_Host.mainPanel = panel;
    if (panel)
        panel->Activate();
    RecalcLayout();
}

void LayoutHostWindow::ShowPlateGrid(int, bool, int) { RecalcLayout(); }

// In a client area 400 high, a fixed grid of 120 gives top 280: panel 0 to 280, grid 280 to 400. A
// grid that is not fixed starts where the panel's GetHeight(400) says, or at 0 without a panel. A
// fixed height of 500 gives -100, which is clamped to 0 and leaves the panel no height.
void LayoutHostWindow::RecalcLayout()
{
    ++m_nLayouts;
    CRect client;
    GetClientRect(&client);
    m_PanelRect = client;
    m_GridRect = CRect();
    if (m_Host.gridMode != 0) {
        IPanel* panel = m_Host.mainPanel;
        int top = m_Host.gridFixed ? client.bottom - m_Host.gridFixedHeight
                                   : (panel ? panel->GetHeight(client.Height()) : 0);
        // A negative or oversized answer stays inside the window.
        top = std::clamp(top, static_cast<int>(client.top), static_cast<int>(client.bottom));
        m_GridRect = CRect(client.left, top, client.right, client.bottom);
        m_PanelRect.bottom = top;
    }
    // The move comes first, so that ManageGeometry arranges the panel's contents for the new size.
    if (IPanel* panel = m_Host.mainPanel; panel && panel->GetSafeHwnd()) {
        panel->MoveWindow(m_PanelRect);
        panel->ManageGeometry();
    }
}

// ---- a panel that tells what is done to it -----------------------------------

RecordingPanel::RecordingPanel(std::string name, std::vector<std::string>* log)
    : m_name(std::move(name)), m_log(log)
{
    MapOnSize();
}

void RecordingPanel::Note(const std::string& what)
{
    // The log belongs to the caller and must outlive the panel; with a null log nothing is
    // recorded.
    if (m_log)
        m_log->push_back(m_name + " " + what);
}

bool RecordingPanel::Activate()
{
    // Noted before the base call, so anything logged during activation follows this entry.
    Note("activate");
    return IPanel::Activate();
}

void RecordingPanel::Deactivate()
{
    Note("deactivate");
    IPanel::Deactivate();
}

bool RecordingPanel::Populate(POPULATE_REASON reason)
{
    Note("populate " + std::to_string(reason));
    return populateAnswer;
}

void RecordingPanel::OnSelectWell(ONSELECTWELL* selection, bool store)
{
    // A null selection is logged with -1 wells, which keeps it distinct from an empty one with 0.
    Note(std::string("select ") + (store ? "1" : "0") + " " + std::to_string(selection ? selection->wellCount : -1));
}

void RecordingPanel::EnableAnalysis(bool enable) { Note(enable ? "enable 1" : "enable 0"); }
// A height of 100 with 60 available answers 60; a negative height passes through so that tests can
// exercise the clamp in RecalcLayout.
int RecordingPanel::GetHeight(int available) { return height < 0 ? height : std::min(height, available); }

void RecordingPanel::ManageGeometry()
{
    ++layouts;
    GetWindowRect(&placed);
}

IPanel* RecordingPanel::SearchID(int id) { return id == answersId ? this : nullptr; }
void RecordingPanel::OnPreparePrinting(CPrintInfo*) { Note("prepare"); }
void RecordingPanel::OnBeginPrinting(CDC*, CPrintInfo*) { Note("begin"); }
void RecordingPanel::OnPrint(CDC*, CPrintInfo*) { Note("print"); }
void RecordingPanel::OnEndPrinting(CDC*, CPrintInfo*) { Note("end"); }
void RecordingPanel::OnPreparePrintDC(CDC*, CPrintInfo*) { Note("preparedc"); }

} // namespace qztest
