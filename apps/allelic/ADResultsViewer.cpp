/*
 * Fills a grid with one line per selected well and marker, and writes the same kind of lines for
 * all wells as comma-separated text. Wells come from the host, values from the analysis, and
 * allele names from the application object; the pre-read state picks the value titles. Window
 * creation builds the grid, and each later change of selection, activation or settings works on
 * that grid. Populate sorts and shows the lines, which the printed report then reads back, while
 * the export builds its own text and depends on neither selection nor sorting.
 */
#include "ADResultsViewer.h"

#include "ADAnalysis.h"
#include "ADInternal.h"
#include "APExport.h"
#include "KVR2FileManager.h"
#include "ModuleScope.h"
#include "PlateGeometry.h"
#include "RequestIds.h"
#include "Util.h"
#include "WellRecord.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

// Limit for the text fields of a grid line, applied by Cut; the export doesn't use it.
constexpr size_t kFieldLength = 49;
constexpr size_t kAlleleNameLength = 1023;

// The longest leading number of a text, 0 when there is none; in the C
// locale whatever the user's locale is.
double LeadingNumber(const std::string& text)
{
    // Blanks and one sign are consumed here because from_chars accepts neither leading blanks nor
    // a plus. It does accept a minus, so a second sign is refused below: "-+5" and "+-5" both give
    // 0, while " -1.5 x" gives -1.5. A number out of range also counts as 0.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    double value = 0;
    const char* first = text.data() + i;
    const auto result = std::from_chars(first, text.data() + text.size(), value, std::chars_format::general);
    if (result.ec != std::errc() || (first < text.data() + text.size() && (*first == '+' || *first == '-')))
        return 0;
    return negative ? -value : value;
}

std::string Cut(std::string text)
{
    if (text.size() > kFieldLength)
        text.resize(kFieldLength);
    return text;
}

// A field of the results file keeps its line and its place: commas and
// line breaks become spaces.
std::string Field(std::string text)
{
    for (char& c : text)
        if (c == ',' || c == '\r' || c == '\n')
            c = ' ';
    return text;
}

} // namespace

// Passes the dialog's own eight columns, not the viewer's six; SetupColumns leaves the last two
// titles empty.
CADRptSettingsDlg::CADRptSettingsDlg(CWnd* parent) : RptSettings(parent, IDD, kColumns)
{
    m_nReportOrientation = 0;
}

void CADResultsViewer::RegisterResources(const std::string& module)
{
    orvex::ap::RegisterReportSettingsTemplate(module, "Report Settings", CADRptSettingsDlg::IDD,
                                              CADRptSettingsDlg::kColumns);
}

// The grid has no window yet, so SetupColumns reaches only the settings here; the headers follow
// in OnCreateViewer on WM_CREATE. The order of the graph titles is the index order of
// m_bGraphSelected and of the panels the report prints.
CADResultsViewer::CADResultsViewer(CADInternal* application, CXDispatch* host)
    : m_pSettings(std::make_unique<CADRptSettingsDlg>()), m_pShell(host), m_pApp(application)
{
    m_Selection.wellCount = 96;
    m_Grid.SetViewer(this);
    if (m_pShell)
        m_pShell->DoCommand(m_pApp, SH_CMD_GETFILEMANAGER, 0, reinterpret_cast<intptr_t>(&m_pFileManager));
    SetupColumns();
    m_pSettings->SetupUIGraphs("Raw Spectra", "Allelic Discrim.", "", "");
    m_pSettings->SetupUIAdditional("Comments", "Thermal Profile", "Analysis Methods", "Detector Setup");
    m_nPlateSize = m_pFileManager ? m_pFileManager->GetPlateSize() : 0;
    MapMessage(WM_CREATE, [this](WPARAM, LPARAM) { return LRESULT(OnCreateViewer()); });
    MapOnSize();
}

CADResultsViewer::~CADResultsViewer() = default;

// The answer stays FALSE when there is no host or it leaves the value untouched.
bool CADResultsViewer::HasPreReadData()
{
    BOOL preRead = FALSE;
    if (m_pShell)
        m_pShell->DoCommand(m_pApp, SH_CMD_HASPREREADDATA, 0, reinterpret_cast<intptr_t>(&preRead));
    return preRead != 0;
}

void CADResultsViewer::ValueTitles(CString& x, CString& y)
{
    const bool delta = HasPreReadData();
    x = delta ? "Allele X Delta Rn" : "Allele X Rn";
    y = delta ? "Allele Y Delta Rn" : "Allele Y Rn";
}

// Called again before each fill and before the settings dialog, because the titles depend on
// whether the document has pre-read data. The headers are touched only once the grid window
// exists.
void CADResultsViewer::SetupColumns()
{
    CString x, y;
    ValueTitles(x, y);
    if (m_Grid.GetSafeHwnd()) {
        m_Grid.SetValueRange(CGXRange(0, 4), x);
        m_Grid.SetValueRange(CGXRange(0, 5), y);
    }
    m_pSettings->SetupUIColumns(FALSE, 1, 1, "Well Number", "Sample Name", "Marker", x.c_str(), y.c_str(), "Call", "",
                                "", nullptr);
}

int CADResultsViewer::OnCreateViewer()
{
    CRect client;
    GetClientRect(&client);
    // Returning -1 from WM_CREATE makes Windows abandon the creation of the viewer's window.
    if (!m_Grid.Create(WS_CHILD | WS_VISIBLE, client, this, kGridId))
        return -1;
    m_Grid.Initialize();
    m_Grid.SetColCount(kColumns);
    // Column 0 is the grid's row header; SetColumnWidths gives it width 0, so its text isn't seen.
    // Headers 4 and 5 are missing here because SetupColumns sets them by pre-read state.
    static const char* const kHeaders[] = {"Dummy", "Well", "Sample Name", "Marker"};
    for (ROWCOL c = 0; c < 4; ++c)
        m_Grid.SetValueRange(CGXRange(0, c), kHeaders[c]);
    m_Grid.SetValueRange(CGXRange(0, 6), "Call");
    SetupColumns();
    m_nPlateSize = m_pFileManager ? m_pFileManager->GetPlateSize() : 0;
    m_Grid.SetRowCount(static_cast<ROWCOL>(std::max(0, m_nPlateSize)));
    SetColumnWidths(client.Width() - 100, true);
    return 0;
}

// Widths are fixed shares of w, rounded down. On a resize with w = 1000 the columns get 50, 166
// and four times 142; at creation 48, twice 142 and three times 111.
void CADResultsViewer::SetColumnWidths(int w, bool creation)
{
    // Set on the kit directly: the grid's own width change would apply the
    // column settings, which creation leaves alone.
    const auto set = [this](ROWCOL c, int width) { m_Grid.CGXGridWnd::SetColWidth(c, c, width); };
    set(0, 0);
    if (creation) {
        set(1, w / 20 - 2);
        set(2, w / 7);
        set(3, w / 7);
        for (ROWCOL c = 4; c <= 6; ++c)
            set(c, w / 9);
    } else {
        set(1, static_cast<int>(0.05 * w));
        set(2, w / 6);
        for (ROWCOL c = 3; c <= 6; ++c)
            set(c, w / 7);
    }
}

void CADResultsViewer::ManageGeometry()
{
    // A size message can arrive before the grid is created, when there is nothing to lay out.
    if (!m_Grid.GetSafeHwnd())
        return;
    CRect client;
    GetClientRect(&client);
    SetColumnWidths(client.Width(), false);
    m_Grid.MoveWindow(client, TRUE);
}

void CADResultsViewer::ApplyColumnSettings()
{
    // The index is the field number, the same one the settings dialog uses for its check boxes.
    for (int16_t i = 0; i < kColumns; ++i) {
        if (m_pSettings->m_bColumnSelected[i])
            m_Grid.ShowColumn(i);
        else
            m_Grid.HideColumn(i);
    }
}

// The table is refilled even when nothing is stored; it then shows the selection kept from before.
void CADResultsViewer::OnSelectWell(ONSELECTWELL* selection, bool store)
{
    if (store && selection)
        m_Selection = *selection;
    Populate(POPULATE_REASON(4));
}

bool CADResultsViewer::Activate()
{
    if (m_pShell)
        m_pShell->DoCommand(m_pApp, SH_CMD_SHOWPLATEGRIDFIXED, 3, 150);
    const bool shown = Populate(POPULATE_REASON(1));
    if (shown)
        ShowWindow(SW_SHOW);
    return shown;
}

void CADResultsViewer::Deactivate()
{
    if (m_pShell)
        m_pShell->DoCommand(m_pApp, SH_CMD_HIDEPLATEGRID, 0, 0);
    ShowWindow(SW_HIDE);
}

// The host can only lower the file's plate size: 384 with a host count of 96 gives 96. The -1
// marks a count that was never filled in, which leaves the plate size as it is.
int CADResultsViewer::WellCount() const
{
    int wells = m_pFileManager ? m_pFileManager->GetPlateSize() : 0;
    if (m_pShell) {
        int hostWells = -1;
        m_pShell->DoCommand(m_pApp, SH_CMD_GETWELLCOUNT, 0, reinterpret_cast<intptr_t>(&hostWells));
        if (hostWells >= 0 && hostWells < wells)
            wells = hostWells;
    }
    return std::max(0, wells);
}

// Wells count from 1, row by row: with 12 columns, well 13 gives row 12 / 12 = 1 and column 12 %
// 12 + 1 = 1, so "B1". Twelve columns are assumed when the geometry gives none, which also avoids
// dividing by zero.
CString CADResultsViewer::WellName(int well) const
{
    int rows = 0, columns = 0;
    GetPlateGeometry(m_pFileManager ? m_pFileManager->GetPlateSize() : 0, rows, columns);
    if (columns <= 0)
        columns = 12;
    char text[32];
    std::snprintf(text, sizeof text, "%c%d", 'A' + (well - 1) / columns, (well - 1) % columns + 1);
    return text;
}

bool CADResultsViewer::Populate(POPULATE_REASON reason)
{
    (void)reason;
    SetupColumns();
    if (!m_Grid.GetSafeHwnd())
        return true;
    CADAnalysis* analysis = m_pApp ? m_pApp->GetAnalysis() : nullptr;
    // Without a finished analysis the grid is emptied, so that earlier results don't stay on
    // screen.
    if (!analysis || !analysis->IsAnalyzed()) {
        m_Grid.SetRowCount(0);
        return true;
    }
    std::vector<Line> lines;
    const int wells = WellCount();
    for (int n = 1; n <= wells; ++n) {
        const bool data = m_pFileManager && m_pFileManager->GetDataCntInWell(n, kRawDataType) > 0;
        if (!IsWellSelected(m_Selection, n))
            continue;
        TAGWELL well{};
        if (!m_pShell || m_pShell->DoCommand(m_pApp, SH_CMD_GETWELL, n, reinterpret_cast<intptr_t>(&well)).GetID() != 0)
            continue;
        if (!well.IsValid())
            continue;
        for (int j = 0; j < TAGWELL::kMarkerSlots; ++j) {
            if (well.markerName[j][0] == 0 || well.omitted)
                continue;
            CADWellResult result;
            // Starts from the no-value mark, so a marker without a result shows a blank cell and
            // not a number. WriteResults differs here and writes zeros.
            float x = kADNoValue, y = kADNoValue;
            if (analysis->GetWellResult(n, result))
                result.GetMarkerValues(well.markerName[j], x, y);
            CString alleleX, alleleY;
            m_pApp->GetAlleleNames(well.markerName[j], alleleX, alleleY);
            // Preset in case the well supplies no call for this slot; CallText then gives
            // "Undetermined".
            int call = kADCallUndetermined;
            well.GetMarkerCall(j, call);
            Line line;
            line[0] = WellName(n);
            line[1] = Cut(well.sampleName);
            line[2] = Cut(well.markerName[j][0] ? std::string(well.markerName[j]) : std::string(" "));
            line[3] = data && x != kADNoValue ? FormatADValue(x) : " ";
            line[4] = data && y != kADNoValue ? FormatADValue(y) : " ";
            line[5] = data ? Cut(orvex::ad::CallText(call, alleleX, alleleY, true)) : " ";
            lines.push_back(std::move(line));
        }
    }
    // Sorts by number, so "2.5" comes before "10.1". Text without a leading number counts as 0,
    // and the stable sort keeps such lines in well order; well names like "A1" and "B1" therefore
    // stay as collected.
    if (lines.size() >= 2) {
        const int column = m_Grid.GetSortColumn();
        if (column >= 0 && column < kColumns)
            std::stable_sort(lines.begin(), lines.end(), [column](const Line& a, const Line& b) {
                return LeadingNumber(a[static_cast<size_t>(column)]) < LeadingNumber(b[static_cast<size_t>(column)]);
            });
    }
    // Dropping to zero rows first discards the old cells before the new rows are made.
    m_Grid.SetRowCount(0);
    m_Grid.SetRowCount(static_cast<ROWCOL>(lines.size()));
    // Fields are written through GridColumn, so they land under the right header wherever the
    // column now stands. Grid rows start at 1, row 0 being the header.
    for (size_t r = 0; r < lines.size(); ++r)
        for (int16_t i = 0; i < kColumns; ++i)
            m_Grid.SetValueRange(CGXRange(static_cast<ROWCOL>(r + 1), m_Grid.GridColumn(i)),
                                 lines[r][static_cast<size_t>(i)]);
    RedrawWindow();
    return true;
}

void CADResultsViewer::ShowReportSettings()
{
    {
        // The module's resources are in effect just for this block, which ends before the columns
        // are applied. The dialog's result isn't looked at; the current settings are applied
        // however it was closed.
        ResourceModuleScope scope(orvex::ap::ModuleName());
        SetupColumns();
        m_pSettings->DoModal();
    }
    ApplyColumnSettings();
}

std::string CADResultsViewer::WriteResults()
{
    CADAnalysis* analysis = m_pApp ? m_pApp->GetAnalysis() : nullptr;
    const int wells = WellCount();
    // An empty text stands for no analysis or no plate; otherwise the header line is present even
    // if no well qualifies.
    if (!analysis || !analysis->IsAnalyzed() || (m_pFileManager ? m_pFileManager->GetPlateSize() : 0) == 0)
        return {};
    std::string out = HasPreReadData()
                          ? "Well,Sample Name,Marker,Allele X,Allele Y,Allele X Delta Rn,Allele Y Delta Rn,Call\r\n"
                          : "Well,Sample Name,Marker,Allele X,Allele Y,Allele X Rn,Allele Y Rn,Call\r\n";
    // Walks all wells without asking for the selection. A well the host can't deliver is skipped,
    // and a well with several markers gets a line for each.
    for (int n = 1; n <= wells; ++n) {
        TAGWELL well{};
        if (!m_pShell || m_pShell->DoCommand(m_pApp, SH_CMD_GETWELL, n, reinterpret_cast<intptr_t>(&well)).GetID() != 0)
            continue;
        for (int j = 0; j < TAGWELL::kMarkerSlots; ++j) {
            if (well.markerName[j][0] == 0 || well.omitted || !well.IsValid())
                continue;
            CADWellResult result;
            float x = 0, y = 0;
            // Both values are reset together, so a failed lookup can't leave one of them set.
            if (!analysis->GetWellResult(n, result) || !result.GetMarkerValues(well.markerName[j], x, y))
                x = y = 0;
            CString alleleX, alleleY;
            m_pApp->GetAlleleNames(well.markerName[j], alleleX, alleleY);
            if (alleleX.size() > kAlleleNameLength)
                alleleX.resize(kAlleleNameLength);
            if (alleleY.size() > kAlleleNameLength)
                alleleY.resize(kAlleleNameLength);
            int call = kADCallUndetermined;
            well.GetMarkerCall(j, call);
            // Eight fields in the order of the header line. The texts go through Field, as a comma
            // inside a sample or marker name would shift the columns after it.
            out += WellName(n);
            out += "," + Field(well.sampleName);
            out += "," + Field(well.markerName[j]);
            out += "," + Field(alleleX) + "," + Field(alleleY);
            out += "," + FormatADValue(x) + "," + FormatADValue(y);
            out += "," + Field(orvex::ad::CallText(call, alleleX, alleleY, true));
            out += "\r\n";
        }
    }
    return out;
}

// An empty path ends the export before any text is built.
void CADResultsViewer::ExportResults()
{
    const CString path = orvex::ap::AskResultsExportPath(m_pShell, m_pApp);
    if (path.empty())
        return;
    orvex::ap::SaveResultsExport(path, WriteResults());
}
