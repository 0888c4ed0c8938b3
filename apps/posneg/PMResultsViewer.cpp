/*
 * Turns the shell's well records and the analysis results into table rows and export lines.
 * Populate has BuildRows make the rows for the selected wells and copies them into the grid, and
 * the printed report later reads that grid rather than the rows. WriteResults goes through the
 * same sources for the export but ignores the selection. Both give results only once the analysis
 * has been run. Column titles depend on whether the plate has pre-read data and are refreshed at
 * each Populate.
 */
#include "PMResultsViewer.h"

#include "APFramework.h"
#include "APCells.h"
#include "APExport.h"
#include "KVR2FileManager.h"
#include "ModuleScope.h"
#include "PMAnalysis.h"
#include "PMInternal.h"
#include "Presenter.h"
#include "RequestIds.h"
#include "Util.h"
#include "WellRecord.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>

namespace {

// Longest sample or detector name shown in the table; the export writes names in full.
constexpr size_t kNameWidth = 49;

// The order here is the index order of Row and of the column settings. The grid's own column 0 is
// a row header, so its data columns start at 1.
const char* const kTitles[CPMResultsViewer::kColumns] = {"Well", "Sample Name", "Detector", "Task", "Call",
                                                         "Rn",   "Mean Rn",     "Std Dev Rn"};
// With pre-read data these replace the last three titles, from index 5 on.
const char* const kDeltaTitles[3] = {"Delta Rn", "Mean Delta Rn", "Std Dev Delta Rn"};

// Wells count from 1, row by row: with 12 columns, well 14 gives row 13 / 12 = 1 and column 13 %
// 12 + 1 = 2, hence B2. columns is the divisor, so plateSize must be one that GetPlateGeometry
// knows.
std::string WellPosition(int well, int plateSize)
{
    int rows = 0, columns = 0;
    GetPlateGeometry(plateSize, rows, columns);
    char text[16];
    std::snprintf(text, sizeof text, "%c%d", 'A' + (well - 1) / columns, (well - 1) % columns + 1);
    return text;
}

// The number a text starts with; 0 for none.
long LeadingNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// Commas, CR and LF would split a line of the export.
std::string Field(std::string text)
{
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == ',' || c == '\r' || c == '\n'; }, ' ');
    return text;
}

// Empty table cells hold one blank; the report's test for a well's second row counts such a cell
// as empty.
std::string OrBlank(const std::string& text) { return text.empty() ? " " : text; }

} // namespace

CPMRptSettingsDlg::CPMRptSettingsDlg(CWnd* parent)
    : RptSettings(parent, IDD, CPMResultsViewer::kColumns, "CPMRptSettingsDlg")
{
}

CPMResultsViewer::CPMResultsViewer(CPMInternal* application, CXDispatch* host)
    : m_pRptSettings(std::make_unique<CPMRptSettingsDlg>()), m_pHost(host), m_pApplication(application)
{
    // The grid has no window yet, so ApplyColumnTitles below reaches only the settings dialog;
    // OnCreateViewer fills the grid's header once the window is created. The file manager has to
    // be fetched before the plate size is read from it. Without one the size is 0 and the table
    // stays empty.
    ClearWellSelection(m_Selection, 96);
    m_Grid.SetViewer(this);
    Send(SH_CMD_GETFILEMANAGER, 0, reinterpret_cast<intptr_t>(&m_pFileManager));
    ApplyColumnTitles();
    m_pRptSettings->SetupUIGraphs("Raw Spectra", nullptr, nullptr, nullptr);
    m_pRptSettings->SetupUIAdditional("Comments", "Thermal Profile", "Analysis Methods", "Detector Setup");
    m_nPlateSize = m_pFileManager ? m_pFileManager->GetPlateSize() : 0;
    MapMessage(WM_CREATE, [this](WPARAM, LPARAM) { return LRESULT(OnCreateViewer()); });
    MapOnSize();
}

CPMResultsViewer::~CPMResultsViewer() = default;

// Without a host it returns -1 and leaves the caller's output untouched, which is why callers
// initialise their variables first.
CXErr CPMResultsViewer::Send(int32_t request, intptr_t param, intptr_t data)
{
    if (!m_pHost)
        return CXErr(-1);
    return m_pHost->DoCommand(m_pApplication, request, param, data);
}

CPMAnalysis* CPMResultsViewer::Analysis() const { return m_pApplication ? m_pApplication->GetAnalysis() : nullptr; }

bool CPMResultsViewer::HasPreRead()
{
    int preRead = 0;
    Send(SH_CMD_HASPREREADDATA, 0, reinterpret_cast<intptr_t>(&preRead));
    return preRead != 0;
}

// A missing file manager counts as no data, which blanks the call and the values in the table.
bool CPMResultsViewer::HasRawData(int well) const
{
    return m_pFileManager && m_pFileManager->GetDataCntInWell(well, kRawDataType) != 0;
}

void CPMResultsViewer::ApplyColumnTitles()
{
    const char* titles[kColumns];
    std::copy(std::begin(kTitles), std::end(kTitles), titles);
    if (HasPreRead())
        std::copy(std::begin(kDeltaTitles), std::end(kDeltaTitles), titles + 5);
    // The first five titles do not depend on the pre-read, so only indexes 5 to 7 are written
    // again, into header row 0.
    if (m_Grid.GetSafeHwnd())
        for (int c = 5; c < kColumns; ++c)
            m_Grid.SetValueRange(CGXRange(0, static_cast<ROWCOL>(c + 1)), titles[c]);
    m_pRptSettings->SetupUIColumns(FALSE, 1, 1, titles[0], titles[1], titles[2], titles[3], titles[4], titles[5],
                                   titles[6], titles[7], nullptr);
}

int CPMResultsViewer::OnCreateViewer()
{
    CRect client;
    GetClientRect(&client);
    if (!m_Grid.Create(WS_CHILD | WS_VISIBLE, client, this, 128))
        return -1;
    m_Grid.Initialize();
    m_Grid.SetColCount(kColumns);
    m_Grid.SetRowCount(static_cast<ROWCOL>(std::max(m_nPlateSize, 0)));
    m_Grid.SetValueRange(CGXRange(0, 0), "Dummy");
    for (int c = 0; c < kColumns; ++c)
        m_Grid.SetValueRange(CGXRange(0, static_cast<ROWCOL>(c + 1)), kTitles[c]);
    ApplyColumnTitles();
    const int d = client.Width() - 100;
    // Column 0 gets width 0, which hides the row header. A client width of 1300 gives d = 1200 and
    // columns of 60, 171, 133, 100, 58, 100, 100 and 100.
    const int widths[kColumns + 1] = {0, static_cast<int>(d * 0.05), d / 7, d / 9, d / 12, d / 20 - 2,
                                      d / 12, d / 12, d / 12};
    for (int c = 0; c <= kColumns; ++c)
        m_Grid.SetColWidth(static_cast<ROWCOL>(c), static_cast<ROWCOL>(c), widths[c]);
    return 0;
}

// Sets the widths anew from the full client width, with other shares than at creation; they add up
// to about 81 percent of it. Widths changed in the grid before are overwritten.
void CPMResultsViewer::ManageGeometry()
{
    if (!m_Grid.GetSafeHwnd())
        return;
    CRect client;
    GetClientRect(&client);
    const int w = client.Width();
    const int widths[kColumns + 1] = {0, static_cast<int>(w * 0.05), w / 6, w / 7, w / 10, static_cast<int>(w * 0.05),
                                      w / 10, w / 10, w / 10};
    for (int c = 0; c <= kColumns; ++c)
        m_Grid.SetColWidth(static_cast<ROWCOL>(c), static_cast<ROWCOL>(c), widths[c]);
    m_Grid.MoveWindow(client);
}

bool CPMResultsViewer::Activate()
{
    Send(SH_CMD_SHOWPLATEGRIDFIXED, 3, 150);
    // Filled before it is shown, so the tab does not appear with old rows.
    Populate(POPULATE_ACTIVATE);
    ShowWindow(SW_SHOW);
    return true;
}

void CPMResultsViewer::Deactivate()
{
    Send(SH_CMD_HIDEPLATEGRID, 0, 0);
    ShowWindow(SW_HIDE);
}

// The table is rebuilt even when store is false; it then shows the selection kept from before.
void CPMResultsViewer::OnSelectWell(ONSELECTWELL* selection, bool store)
{
    if (store && selection)
        m_Selection = *selection;
    Populate(POPULATE_SELECTION);
}

void CPMResultsViewer::ApplyColumnSettings()
{
    for (int c = 0; c < kColumns; ++c) {
        if (m_pRptSettings->m_bColumnSelected[c])
            m_Grid.ShowColumn(static_cast<int16_t>(c));
        else
            m_Grid.HideColumn(static_cast<int16_t>(c));
    }
}

void CPMResultsViewer::OpenReportSettings()
{
    {
        ResourceModuleScope scope(orvex::ap::ModuleName());
        ApplyColumnTitles();
        m_pRptSettings->DoModal();
    }
    ApplyColumnSettings();
}

// Makes up to two rows for each selected well, one per slot with a detector. Wells whose record
// cannot be read or is not valid are skipped, and omitted wells give no rows. Before an analysis
// the result is empty.
std::vector<CPMResultsViewer::Row> CPMResultsViewer::BuildRows()
{
    std::vector<Row> rows;
    CPMAnalysis* analysis = Analysis();
    if (!analysis || !analysis->IsAnalyzed())
        return rows;
    // Calls are shown only when the plate setup passes this check, while values and statistics do
    // not depend on it.
    const bool callable = analysis->CheckPlateSetup(FALSE) != 0;
    for (int well = 1; well <= m_nPlateSize; ++well) {
        if (!IsWellSelected(m_Selection, well))
            continue;
        TAGWELL record;
        if (Send(SH_CMD_GETWELL, well, reinterpret_cast<intptr_t>(&record)).GetID() != 0 || !record.IsValid())
            continue;
        CPMWellResult result;
        const bool hasResult = analysis->GetWellResult(well, result);
        const bool data = HasRawData(well);
        const CString sample = record.sampleName;
        // Position and sample name go on the well's first row only. If slot 0 has no detector,
        // slot 1 becomes that first row.
        bool first = true;
        for (int slot = 0; slot < 2; ++slot) {
            if (!record.HasDetector(slot) || record.omitted)
                continue;
            const CString detector = record.detectorName[slot];
            const CString& task = record.task[slot];
            Row row;
            row[0] = first ? WellPosition(well, m_nPlateSize) : " ";
            row[1] = first ? OrBlank(sample.substr(0, kNameWidth)) : " ";
            row[2] = detector.substr(0, kNameWidth);
            row[3] = OrBlank(task);
            const char* call = data && callable ? PMCallText(record.markerCall[slot]) : nullptr;
            row[4] = call ? call : " ";
            double value = 0;
            // The value appears only if the well has raw data, the analysis has a result for it
            // and that result marks the detector as measured; otherwise the cell is blank.
            const bool measured = data && hasResult && result.IsMeasured(detector) && result.GetValue(detector, value);
            row[5] = measured ? orvex::ap::FormatValue("%.3lf", value) : " ";
            double mean = 0, sd = 0;
            // Replicates are wells that share sample name, detector and task. Without a sample
            // name the table shows no statistics, so unnamed wells are not presented as one group.
            const bool stats = data && !sample.empty() &&
                               analysis->GetReplicateStats(CPMAnalysis::ReplicateKey(sample, detector, task), mean, sd);
            row[6] = stats ? orvex::ap::FormatValue("%.4lf", mean) : " ";
            row[7] = stats ? orvex::ap::FormatValue("%.4lf", sd) : " ";
            rows.push_back(row);
            first = false;
        }
    }
    const int sortColumn = m_Grid.GetSortColumn();
    // Only sample name and detector can be sorted, by the number they start with: 9 comes before
    // 10, and text without a number counts as 0. The stable sort keeps plate order among equals.
    if (sortColumn == 1 || sortColumn == 2)
        std::stable_sort(rows.begin(), rows.end(), [sortColumn](const Row& a, const Row& b) {
            return LeadingNumber(a[static_cast<size_t>(sortColumn)]) < LeadingNumber(b[static_cast<size_t>(sortColumn)]);
        });
    return rows;
}

bool CPMResultsViewer::Populate(POPULATE_REASON reason)
{
    const bool haveGrid = m_Grid.GetSafeHwnd() != nullptr;
    // A mere change of selection skips this reset; other reasons first restore the full row count
    // and blank the first column, so old positions do not linger.
    if (reason != POPULATE_SELECTION && haveGrid) {
        m_Grid.SetRowCount(static_cast<ROWCOL>(std::max(m_nPlateSize, 0)));
        for (ROWCOL r = 1; r <= m_Grid.GetRowCount(); ++r)
            m_Grid.SetValueRange(CGXRange(r, 1), " ");
    }
    ApplyColumnTitles();
    CPMAnalysis* analysis = Analysis();
    // Without an analysis the grid is emptied, and that still counts as success.
    if (!analysis || !analysis->IsAnalyzed()) {
        if (haveGrid)
            m_Grid.SetRowCount(0);
        return true;
    }
    try {
        const std::vector<Row> rows = BuildRows();
        if (haveGrid) {
            m_Grid.SetRowCount(static_cast<ROWCOL>(rows.size()));
            for (size_t r = 0; r < rows.size(); ++r)
                for (int c = 0; c < kColumns; ++c)
                    if (ROWCOL col = m_Grid.GridColumn(static_cast<int16_t>(c)))
                        m_Grid.SetValueRange(CGXRange(static_cast<ROWCOL>(r + 1), col), rows[r][static_cast<size_t>(c)]);
            m_Grid.Redraw();
        }
    } catch (const std::exception&) {
        orvex::Presenter().MessageBox(GetMainWindowHandle(), "Failed to process well data for PosNeg presentation", "",
                                      orvex::mb::OK | orvex::mb::ICONWARNING);
    }
    if (GetSafeHwnd())
        RedrawWindow();
    return true;
}

// Writes nine comma-separated fields per detector slot. Unlike the table it does not test for raw
// data, does not shorten names, and leaves missing fields empty instead of blank.
void CPMResultsViewer::WriteResults(std::ostream& out)
{
    CPMAnalysis* analysis = Analysis();
    if (!analysis || !analysis->IsAnalyzed() || m_nPlateSize <= 0)
        return;
    out << (HasPreRead() ? "Well,Sample Name,Detector,Task,Call,Delta Rn,Mean Delta Rn,Std. Dev. Delta Rn,Threshold\r\n"
                         : "Well,Sample Name,Detector,Task,Call,Rn,Mean Rn,Std. Dev. Rn,Threshold\r\n");
    const bool callable = analysis->CheckPlateSetup(FALSE) != 0;
    for (int well = 1; well <= m_nPlateSize; ++well) {
        TAGWELL record;
        if (Send(SH_CMD_GETWELL, well, reinterpret_cast<intptr_t>(&record)).GetID() != 0 || !record.IsValid() ||
            record.omitted)
            continue;
        CPMWellResult result;
        const bool hasResult = analysis->GetWellResult(well, result);
        const CString sample = record.sampleName;
        bool first = true;
        for (int slot = 0; slot < 2; ++slot) {
            if (!record.HasDetector(slot))
                continue;
            const CString detector = record.detectorName[slot];
            const CString& task = record.task[slot];
            // The second slot leaves position and sample empty, so its line starts with two commas
            // before the detector.
            std::string line = first ? WellPosition(well, m_nPlateSize) + "," + Field(sample) : ",";
            line += "," + Field(detector);
            line += "," + Field(task);
            const char* call = callable ? PMCallText(record.markerCall[slot]) : nullptr;
            line += "," + std::string(call ? call : "");
            double value = 0;
            line += ",";
            if (hasResult && result.IsMeasured(detector) && result.GetValue(detector, value))
                line += orvex::ap::FormatValue("%.3lf", value);
            double mean = 0, sd = 0;
            if (analysis->GetReplicateStats(CPMAnalysis::ReplicateKey(sample, detector, task), mean, sd))
                line += "," + orvex::ap::FormatValue("%.4lf", mean) + "," + orvex::ap::FormatValue("%.4lf", sd);
            else
                line += ",,";
            double threshold = 0;
            // Unknown and NTC wells are judged by the detector's threshold, IPC and IPC+ by the
            // control threshold. For another task it stays 0, and the field is left empty below.
            if (task == kTaskUnknown || task == kTaskNTC)
                result.GetThreshold(detector, threshold);
            else if (task == kTaskIPC || task == kTaskIPCPlus)
                result.GetControlThreshold(detector, threshold);
            line += ",";
            if (hasResult && callable && threshold > 0)
                line += orvex::ap::FormatValue("%.3lf", threshold);
            out << line << "\r\n";
            first = false;
        }
    }
}

void CPMResultsViewer::ExportResults()
{
    const CString path = orvex::ap::AskResultsExportPath(m_pHost, m_pApplication, true);
    // An empty path ends the export before any text is built or saved.
    if (path.empty())
        return;
    std::ostringstream text;
    WriteResults(text);
    orvex::ap::SaveResultsExport(path, text.str());
}
