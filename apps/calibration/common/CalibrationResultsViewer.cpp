/*
 * Shows the calibration rows in a grid and prints them as a report. The derived class supplies the
 * rows, which BuildRows sorts if asked and Populate writes to the grid; printing then reads the
 * grid back, so paper follows the screen's column order, hidden columns and sorting.
 * OnBeginPrinting must run before OnPrint, because it creates the fonts and counts the text pages
 * that decide where the graph page begins. m_Settings governs both the visible columns and the
 * optional parts of the report.
 */
#include "CalibrationResultsViewer.h"

#include "APFramework.h"
#include "CalibrationInternal.h"
#include "KVR2FileManager.h"
#include "ModuleScope.h"
#include "RequestIds.h"
#include "WellRecord.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr UINT kCmdReportSettings = 1003;
constexpr int kLogicalIntensity = 2;

// getlogin may return null, for instance in a process without a login terminal, so USER is tried
// next. The last resort is a single space, so the result is never empty.
std::string UserName()
{
    const char* name = getlogin();
    if (!name || !*name)
        name = std::getenv("USER");
    return name && *name ? name : " ";
}

} // namespace

CCalibrationResultsViewer::CCalibrationResultsViewer(CCalibrationInternal* application, CXDispatch* host) : m_pApp(application), m_pHost(host)
{
    ClearWellSelection(m_Selection, 96);
    // The host writes the file manager through the address passed. Without a host the pointer
    // stays null and the plate size is 0.
    if (m_pHost)
        m_pHost->DoCommand(m_pApp, SH_CMD_GETFILEMANAGER, 0, reinterpret_cast<intptr_t>(&m_pFileManager));
    m_nPlateSize = m_pFileManager ? m_pFileManager->GetPlateSize() : 0;

    m_Settings.SetupUIColumns(FALSE, 4, 4, "Well Number", "Sample Name", "Raw Intensity", nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
    m_Settings.SetupUIGraphs("Raw Spectra", nullptr, nullptr, nullptr);
    m_Settings.SetupUIAdditional("Comments", "Thermal Profile", nullptr, nullptr);
    m_Settings.m_nReportOrientation = 0;
    // Style 2 is the one WalkReport prints with grey bands, using the two row counts below.
    m_Settings.m_nRowStyle = 2;
    m_Settings.m_nWhiteRows = 4;
    m_Settings.m_nGrayRows = 4;
    for (int i = 0; i < kColumns; ++i)
        m_Settings.m_bColumnSelected[i] = TRUE;
    m_Settings.m_bAdditionalSelected[0] = TRUE;
    m_Settings.m_bAdditionalSelected[1] = TRUE;
    m_Settings.m_bGraphSelected[0] = TRUE;
    m_Settings.m_nGraphOrientation[0] = 0;

    m_Grid.SetViewer(this);
    MapMessage(WM_CREATE, [this](WPARAM, LPARAM) { return LRESULT(OnCreateViewer()); });
    // The command still goes on to the default handling after the dialog has closed.
    MapMessage(WM_COMMAND, [this](WPARAM w, LPARAM l) {
        if (LOWORD(w) == kCmdReportSettings)
            ShowReportSettings();
        return DefWindowProc(WM_COMMAND, w, l);
    });
    MapOnSize();
}

// If the application went first, m_pApp is already null. The comparison with this keeps a viewer
// from clearing the application's pointer to another one.
CCalibrationResultsViewer::~CCalibrationResultsViewer()
{
    if (m_pApp && m_pApp->m_pResultsViewer == this)
        m_pApp->m_pResultsViewer = nullptr;
}

int CCalibrationResultsViewer::OnCreateViewer()
{
    // Read again because the plate size may have changed since the constructor ran.
    m_nPlateSize = m_pFileManager ? m_pFileManager->GetPlateSize() : 0;
    CRect client;
    GetClientRect(&client);
    // Answering WM_CREATE with -1 makes Windows abandon the creation of the window.
    if (!m_Grid.Create(WS_CHILD | WS_VISIBLE, client, this, 1))
        return -1;
    m_Grid.Initialize();
    m_Grid.SetColCount(kColumns);
    m_Grid.SetRowCount(static_cast<ROWCOL>(std::max(m_nPlateSize, 0)));
    // Row 0 is the heading row and column 0 the row header, so wells and values start at row 1 and
    // column 1.
    m_Grid.SetValueRange(CGXRange(0, 0), "Dummy");
    m_Grid.SetValueRange(CGXRange(0, 1), "Well");
    m_Grid.SetValueRange(CGXRange(0, 2), "Sample Name");
    m_Grid.SetValueRange(CGXRange(0, 3), "Intensity");
    SetColumnWidths(client.Width() - 100);
    ApplyColumnSettings();
    return 0;
}

void CCalibrationResultsViewer::ManageGeometry()
{
    // A size message can arrive before OnCreateViewer has set up the grid.
    if (!m_Grid.IsInitialized())
        return;
    CRect client;
    GetClientRect(&client);
    SetColumnWidths(client.Width());
    m_Grid.MoveWindow(client);
}

bool CCalibrationResultsViewer::Activate()
{
    if (m_pHost)
        m_pHost->DoCommand(m_pApp, SH_CMD_SHOWPLATEGRIDFIXED, 3, 150);
    // The grid is filled while the window may still be hidden, and the window is shown only when
    // that succeeds.
    const bool ok = Populate(POPULATE_ACTIVATE);
    if (ok)
        ShowWindow(SW_SHOW);
    return ok;
}

void CCalibrationResultsViewer::Deactivate()
{
    if (m_pHost)
        m_pHost->DoCommand(m_pApp, SH_CMD_HIDEPLATEGRID, 0, 0);
    ShowWindow(SW_HIDE);
}

void CCalibrationResultsViewer::OnSelectWell(ONSELECTWELL* selection, bool store)
{
    // With store false the old selection is kept, but the rows are built again all the same.
    if (store && selection)
        std::memcpy(&m_Selection, selection, sizeof m_Selection);
    Populate(POPULATE_SELECTION);
}

std::vector<std::vector<std::string>> CCalibrationResultsViewer::BuildRows() const
{
    // Every call starts from fresh rows in well order, so leaving the intensity sort restores that
    // order. Each row must hold three texts, because the sort reads the third.
    auto rows = WellRows();
    // By the number the text reads ("no data" reads 0); equal values keep
    // their order.
    if (m_Grid.GetSortColumn() == kLogicalIntensity)
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            return std::atof(a[2].c_str()) < std::atof(b[2].c_str());
        });
    return rows;
}

bool CCalibrationResultsViewer::Populate(POPULATE_REASON reason)
{
    // Without a grid there is nothing to fill, and that counts as success so that Activate still
    // shows the window.
    if (!m_Grid.IsInitialized())
        return true;
    if (reason != POPULATE_SELECTION) {
        m_Grid.SetRowCount(0);
        m_Grid.SetRowCount(static_cast<ROWCOL>(std::max(m_nPlateSize, 0)));
    }
    const auto rows = BuildRows();
    m_Grid.SetRowCount(0);
    m_Grid.SetRowCount(static_cast<ROWCOL>(rows.size()));
    // Rows are shifted by one to pass the heading row. GridColumn translates the logical column,
    // so each text lands in its own column after the columns have been rearranged.
    for (size_t i = 0; i < rows.size(); ++i)
        for (int16_t logical = 0; logical < kColumns; ++logical)
            m_Grid.SetValueRange(CGXRange(static_cast<ROWCOL>(i + 1), m_Grid.GridColumn(logical)),
                                 rows[i][static_cast<size_t>(logical)]);
    UpdateWindow();
    Invalidate(TRUE);
    return true;
}

void CCalibrationResultsViewer::ApplyColumnSettings()
{
    for (int16_t logical = 0; logical < kColumns; ++logical) {
        const bool shown = m_Settings.m_bColumnSelected[logical] != 0;
        // Columns already in the wanted state are left alone, so this can be called repeatedly.
        if (shown == (m_Grid.IsColumnHidden(logical) == 0))
            continue;
        if (shown)
            m_Grid.ShowColumn(logical);
        else
            m_Grid.HideColumn(logical);
    }
}

void CCalibrationResultsViewer::ShowReportSettings()
{
    {
        // The inner block ends the resource scope as soon as the dialog closes, before the grid is
        // touched.
        ResourceModuleScope scope(orvex::ap::ModuleName());
        m_Settings.DoModal();
    }
    ApplyColumnSettings();
}

// ---------------------------------------------------------------- printing

void CCalibrationResultsViewer::OnPreparePrinting(CPrintInfo* info) { (void)info; }

// The graph follows the text: with 3 text pages it is page 4. This relies on m_nTextPages from
// OnBeginPrinting.
bool CCalibrationResultsViewer::GraphPage(const CPrintInfo* info) const
{
    return info && m_Settings.m_bGraphSelected[0] && static_cast<int>(info->m_nCurPage) > m_nTextPages;
}

void CCalibrationResultsViewer::OnBeginPrinting(CDC* dc, CPrintInfo* info)
{
    if (!dc)
        return;
    if (info) {
        // The orientation has to reach the device before the report measures the page, since it
        // changes the width and the lines per page.
        info->m_DevMode.dmOrientation = m_Settings.m_nReportOrientation ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        dc->ResetDC(&info->m_DevMode);
    }
    m_Report.BeginPrinting(dc);
    // A walk with page 0 only counts. With 61 lines a page, 130 lines make 3 text pages, and a
    // selected graph raises the maximum page to 4.
    WalkReport(dc, 0);
    m_nTextPages = m_Report.PagesFor(m_Report.CurrentLine());
    m_nPageCount = m_nTextPages + (m_Settings.m_bGraphSelected[0] ? 1 : 0);
    if (info)
        info->SetMaxPage(static_cast<UINT>(m_nPageCount));
}

void CCalibrationResultsViewer::OnPreparePrintDC(CDC* dc, CPrintInfo* info)
{
    if (!dc)
        return;
    dc->SelectObject(m_Report.RegularFont());
    dc->SetBkMode(TRANSPARENT);
    (void)info;
}

void CCalibrationResultsViewer::OnPrint(CDC* dc, CPrintInfo* info)
{
    if (!dc || !info)
        return;
    if (GraphPage(info)) {
        // The spectra panel is asked for through the host and prints the page itself. If the host
        // supplies none, this page gets no content here, and in either case no report footer is
        // added.
        IPanel* spectra = nullptr;
        if (m_pHost)
            m_pHost->DoCommand(m_pApp, SH_CMD_SEARCHID, 1, reinterpret_cast<intptr_t>(&spectra));
        if (spectra) {
            spectra->Populate(POPULATE_PRINT);
            spectra->OnPrint(dc, info);
        }
        return;
    }
    WalkReport(dc, static_cast<int>(info->m_nCurPage));
    char title[64] = {};
    if (m_pHost)
        m_pHost->DoCommand(m_pApp, SH_CMD_GETTITLETEXT, reinterpret_cast<intptr_t>(title), sizeof title);
    // Ends the title within the buffer whatever the host wrote into it.
    title[sizeof title - 1] = 0;
    m_Report.PrintFooter(title, static_cast<int>(info->m_nCurPage));
}

void CCalibrationResultsViewer::OnEndPrinting(CDC* dc, CPrintInfo* info)
{
    (void)dc;
    (void)info;
    m_Report.EndPrinting();
}

// Runs once to count and once for each text page, fetching its data anew each time. Settings,
// comments and grid must stay unchanged during a job, or lines would shift between the count and
// the printed pages.
void CCalibrationResultsViewer::WalkReport(CDC* dc, int page)
{
    using orvex::cal::CCalibrationReport;
    m_Report.StartWalk(dc, page);
    char title[64] = {};
    TAGTPROTOCOL protocol;
    CString comment;
    if (m_pHost) {
        m_pHost->DoCommand(m_pApp, SH_CMD_GETTITLETEXT, reinterpret_cast<intptr_t>(title), sizeof title);
        m_pHost->DoCommand(m_pApp, SH_CMD_GETTHERMALPROTOCOL, 0, reinterpret_cast<intptr_t>(&protocol));
    }
    title[sizeof title - 1] = 0;
    char volume[32];
    std::snprintf(volume, sizeof volume, "%d uL", protocol.sampleVolume);
    m_Report.PrintHeader({{"File:", title}, {"User:", UserName()}, {"Plate Type:", PlateType()}, {"PCR Volume:", volume}});
    if (m_Settings.m_bAdditionalSelected[0]) {
        if (m_pHost)
            m_pHost->DoCommand(m_pApp, SH_CMD_GETGLOBALTEXT, 0, reinterpret_cast<intptr_t>(&comment));
        m_Report.PrintComments(comment);
    }
    m_Report.PrintLine(180, " ", CCalibrationReport::kRegular);
    if (m_Settings.m_bAdditionalSelected[1])
        m_Report.PrintThermalProfile(protocol);
    // Logical column 1, the sample name, is the one shortened to its width. The headings are
    // listed in logical order, and TableFromGrid rearranges them to match the grid.
    const auto table = orvex::cal::TableFromGrid(m_Grid, {"Well", "Sample Name", "Intensity"}, 1);
    m_Report.PrintTable(table, m_Settings.m_nRowStyle == 2, m_Settings.m_nWhiteRows, m_Settings.m_nGrayRows);
}
