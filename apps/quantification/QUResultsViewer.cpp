/*
 * Shows the analysis as a grid, exports it as comma-separated text and prints it as a report
 * followed by graph pages. BuildLines and WriteResults each walk the wells and their slots, taking
 * Cts from the host and quantities and replicate figures from CQUAnalysis; Populate puts the lines
 * into the grid. Cells are addressed by logical column (QU_COL_...), and the grid's column map
 * turns that into the place the column currently has. The printed table is read back from the
 * grid, so it follows the grid's sorting and columns. OnBeginPrinting counts the pages first, and
 * OnPreparePrintDC and OnPrint rely on those counts.
 */
#include "QUResultsViewer.h"

#include "APFramework.h"
#include "APUtil.h"
#include "AnalysisSettings.h"
#include "APExport.h"
#include "CLocale.h"
#include "KVR2FileManager.h"
#include "ModuleScope.h"
#include "PlateRecord.h"
#include "Presenter.h"
#include "ProbeRecord.h"
#include "QUAnalysis.h"
#include "QUInternal.h"
#include "RecordText.h"
#include "RequestIds.h"
#include "RptSettings.h"
#include "Util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

constexpr int kRawDataBlock = 34;

// Indexed by logical column, so the order must stay that of the QU_COL_ values.
const char* const kHeaders[QU_COLUMNS] = {"Well", "Sample Name", "Detector", "Task",       "Ct",
                                          "StdDev Ct", "Qty",       "Mean Qty", "StdDev Qty", "Filtered"};

std::string Format(const char* format, double value)
{
    // SortValue reads these texts back under the same CLocaleScope, so both must keep the scope,
    // or the decimal point written by one may not suit the other.
    CLocaleScope c;
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// At most kFieldBytes bytes, never ending inside a UTF-8 character.
std::string Field(std::string_view text)
{
    // text[n] is the first byte cut off. If it is a continuation byte (binary 10xxxxxx), the cut
    // lies inside a character and moves back to that character's lead byte, which drops it whole:
    // for a two-byte C3 A9 split by the limit, A9 is stepped over and C3 stops the loop.
    size_t n = std::min(text.size(), CQUResultsViewer::kFieldBytes);
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    return std::string(text.substr(0, n));
}

std::string WellName(int well, int plateSize)
{
    int rows = 0, columns = 0;
    GetPlateGeometry(plateSize, rows, columns);
    char text[16];
    // Wells are numbered from 1, row by row. With 12 columns, well 13 gives 12 / 12 = 1 and 12 %
    // 12 + 1 = 1, so "B1"; well 12 is "A12". The column count must not be 0.
    std::snprintf(text, sizeof text, "%c%d", 'A' + (well - 1) / columns, (well - 1) % columns + 1);
    return text;
}

// The table's form of a quantity: fixed from 1 to a million (inclusive).
std::string TableQuantity(double q) { return Format(q >= 1 && q <= 1000000 ? "%.2f" : "%.2e", q); }
// The file's: fixed from 1 up to, not including, a million.
std::string FileQuantity(double q) { return Format(q >= 1 && q < 1000000 ? "%.2f" : "%.2e", q); }

// The longest leading number of the text, 0 when there is none.
double SortValue(const std::string& text)
{
    CLocaleScope c;
    // strtod gives 0 for "Undet." and for a blank cell, so those lines sort before the lines with
    // a value.
    return std::strtod(text.c_str(), nullptr);
}

// A text of the export: commas and line breaks would shift the columns.
std::string ExportText(std::string_view text)
{
    CString field(text);
    ReplaceCommasWithSpaces(field);
    std::replace(field.begin(), field.end(), '\r', ' ');
    std::replace(field.begin(), field.end(), '\n', ' ');
    return field;
}

// The -1 marks a figure that is not known. The code that prints a figure tests it for > 0, so -1
// and the 0 that GetReplicateStats gives for an unknown key both leave the cell empty.
struct Replicates {
    int ctCount = 0, quantityCount = 0;
    double meanCt = -1, sdCt = -1, meanQuantity = -1, sdQuantity = -1;
};

} // namespace

CQUResultsViewer::CQUResultsViewer(CQUInternal* application, CXDispatch* host)
    : m_pHost(host), m_pApplication(application)
{
    ClearWellSelection(m_Selection, 96);
    m_Grid.SetViewer(this);
    if (m_pHost)
        m_pHost->DoCommand(m_pApplication, SH_CMD_GETFILEMANAGER, 0, reinterpret_cast<intptr_t>(&m_pFileManager));
    m_pSettings = std::make_unique<RptSettings>();
    // Nine labels serve ten columns, because one label covers the mean and the deviation of the
    // quantity; ApplyColumnSettings maps columns to these positions. The graph and section labels
    // below are tied by position too: to kGraphPanels and GraphPanel, and to m_bAdditionalSelected
    // in BuildReportLines.
    m_pSettings->SetupUIColumns(TRUE, 4, 4, "Well Number", "Sample Name", "Detector", "Task", "Ct", "StdDev Ct",
                                "Quantity", "Mean Qty, and StdDev Qty", "Filtered");
    m_pSettings->SetupUIGraphs("Raw Spectra", "Amplification Plot", "Dissociation", "Standard Curve");
    m_pSettings->SetupUIAdditional("Comments", "Thermal Profile", "Analysis Methods", "Detector Setup");
    if (m_pFileManager)
        m_nPlateSize = m_pFileManager->GetPlateSize();
    MapMessage(WM_CREATE, [this](WPARAM, LPARAM) { return LRESULT(OnCreateWindow()); });
    MapOnSize();
}

CQUResultsViewer::~CQUResultsViewer() { m_Grid.DestroyWindow(); }

CQUAnalysis* CQUResultsViewer::Analysis() const { return m_pApplication ? m_pApplication->GetAnalysis() : nullptr; }

int CQUResultsViewer::OnCreateWindow()
{
    CRect client;
    GetClientRect(&client);
    // Answering WM_CREATE with -1 makes the creation of the panel's window fail, and Made in
    // QUPanels.cpp then deletes the panel.
    if (!m_Grid.Create(WS_CHILD | WS_VISIBLE, client, this, kGridId))
        return -1;
    m_Grid.Initialize();
    m_Grid.SetColCount(QU_COLUMNS);
    m_Grid.SetValueRange(CGXRange(0, 0), "Dummy");
    for (int i = 0; i < QU_COLUMNS; ++i)
        m_Grid.SetValueRange(CGXRange(0, static_cast<ROWCOL>(i + 1)), kHeaders[i]);
    if (m_pFileManager)
        m_nPlateSize = m_pFileManager->GetPlateSize();
    m_Grid.SetRowCount(static_cast<ROWCOL>(std::max(0, m_nPlateSize)));
    SetColumnWidths(client.Width() - 100);
    ApplyColumnSettings();
    return 0;
}

void CQUResultsViewer::SetColumnWidths(int w)
{
    // One width for each grid position, not for each logical column, starting with a row header of
    // width 0. The shares add up to a little less than w: at 1200 they give 58, 200, 150, 120,
    // 100, four times 109 and 98, 1162 in all.
    const int widths[QU_COLUMNS + 1] = {
        0,          static_cast<int>(0.05 * w) - 2, w / 6,  w / 8,  w / 10, w / 12,
        w / 11,     w / 11,                         w / 11, w / 11, w / 12 - 2};
    for (ROWCOL c = 0; c <= QU_COLUMNS; ++c)
        m_Grid.SetColWidth(c, c, widths[c]);
}

void CQUResultsViewer::ManageGeometry()
{
    if (!GetSafeHwnd() || !m_Grid.GetSafeHwnd())
        return;
    CRect client;
    GetClientRect(&client);
    SetColumnWidths(client.Width());
    m_Grid.MoveWindow(client, TRUE);
    m_Grid.Invalidate();
}

void CQUResultsViewer::OnSelectWell(ONSELECTWELL* selection, bool store)
{
    if (store && selection)
        m_Selection = *selection;
    Populate(POPULATE_SELECTION);
}

bool CQUResultsViewer::Activate()
{
    if (m_pHost)
        m_pHost->DoCommand(m_pApplication, SH_CMD_SHOWPLATEGRIDFIXED, 3, 150);
    const bool shown = Populate(POPULATE_ACTIVATE);
    if (shown && GetSafeHwnd())
        ShowWindow(SW_SHOW);
    return shown;
}

void CQUResultsViewer::Deactivate()
{
    if (m_pHost)
        m_pHost->DoCommand(m_pApplication, SH_CMD_HIDEPLATEGRID, 0, 0);
    if (GetSafeHwnd())
        ShowWindow(SW_HIDE);
}

void CQUResultsViewer::ApplyColumnSettings()
{
    if (!m_pSettings || m_Grid.ColumnMap().size() < QU_COLUMNS)
        return;
    // Ten columns share nine flags: columns 0 to 7 use their own index, StdDev Qty (8) uses 7 as
    // Mean Qty does, and Filtered (9) uses 8.
    for (int logical = 0; logical < QU_COLUMNS; ++logical) {
        // Mean Qty and StdDev Qty share one setting; Filtered has the last.
        const int flag = logical <= QU_COL_QTY_MEAN ? logical : logical - 1;
        if (m_pSettings->m_bColumnSelected[flag])
            m_Grid.ShowColumn(static_cast<int16_t>(logical));
        else
            m_Grid.HideColumn(static_cast<int16_t>(logical));
    }
}

void CQUResultsViewer::ShowReportSettings()
{
    if (m_pSettings) {
        ResourceModuleScope scope(orvex::ap::ModuleName());
        m_pSettings->DoModal();
    }
    ApplyColumnSettings();
}

TAGPLATE CQUResultsViewer::FetchPlate()
{
    const int size = m_pFileManager ? m_pFileManager->GetPlateSize() : m_nPlateSize;
    TAGPLATE plate;
    // The plate gets its size before the host fills it. A plate left without wells is not sent to
    // the host, and the callers' loops from 1 to wellCount then do nothing.
    if (TAGPLATE::IsValidWellCount(size))
        plate.Create(size, "");
    if (m_pHost && plate.wellCount > 0)
        m_pHost->DoCommand(m_pApplication, SH_CMD_GETPLATE, 0, reinterpret_cast<intptr_t>(&plate));
    return plate;
}

float CQUResultsViewer::LookupCt(const TAGWELL& well, int slot, int index)
{
    // SH_CMD_LOOKUPRESULTS takes the address of this pointer, not the text itself as
    // SH_CMD_GETDETECTORBYNAME does, so the name has to be a variable. The index counts wells from
    // 0, hence n - 1 in the callers.
    const char* name = well.detectorName[slot];
    CAnalysisSettings* results = nullptr;
    if (m_pHost)
        m_pHost->DoCommand(m_pApplication, SH_CMD_LOOKUPRESULTS, reinterpret_cast<intptr_t>(&name),
                           reinterpret_cast<intptr_t>(&results));
    return results ? results->GetCt(index) : kNoCt;
}

namespace {

Replicates GroupOf(CQUAnalysis& analysis, const CString& key)
{
    Replicates r;
    if (!key.empty())
        analysis.GetReplicateStats(key, r.ctCount, r.meanCt, r.sdCt, r.quantityCount, r.meanQuantity, r.sdQuantity);
    return r;
}

// The key of a line: none without a sample name.
CString KeyOf(const TAGWELL& well, int slot)
{
    const std::string_view sample = ArrayText(well.sampleName);
    // Without this test all unnamed wells with the same detector and task would share one key and
    // look like replicates.
    if (sample.empty())
        return {};
    return CQUAnalysis::ReplicateKey(sample, ArrayText(well.detectorName[slot]), well.task[slot]);
}

} // namespace

std::vector<CQUResultsViewer::Line> CQUResultsViewer::BuildLines()
{
    std::vector<Line> lines;
    TAGPLATE plate = FetchPlate();
    CQUAnalysis* analysis = Analysis();
    if (!analysis || !analysis->IsAnalyzed())
        return lines;
    for (int n = 1; n <= plate.wellCount; ++n) {
        const int data = m_pFileManager ? m_pFileManager->GetDataCntInWell(n, kRawDataBlock) : 0;
        const TAGWELL& well = plate.wells[static_cast<size_t>(n)];
        bool first = true;
        for (int k = 0; k < TAGWELL::kSlots; ++k) {
            // Only selected wells are listed here. WriteResults ignores the selection but leaves
            // out omitted wells.
            if (!IsWellSelected(m_Selection, n) || !well.IsValid() || !well.HasDetector(k) || !well.HasTask(k))
                continue;
            const float ct = LookupCt(well, k, n - 1);
            const CString detector(ArrayText(well.detectorName[k]));
            const CString key = KeyOf(well, k);
            const Replicates group = GroupOf(*analysis, key);
            const float q = analysis->GetQuantity(n, well, detector.c_str());
            Line line;
            line[QU_COL_WELL] = first ? WellName(n, plate.wellCount) : " ";
            line[QU_COL_SAMPLE] = first ? Field(ArrayText(well.sampleName)) : " ";
            line[QU_COL_DETECTOR] = Field(detector);
            line[QU_COL_TASK] = Field(well.task[k]);
            // Blank means that the well has no raw data yet; "Undet." means that there are data
            // but no Ct above 0.
            if (data <= 0)
                line[QU_COL_CT] = " ";
            else
                line[QU_COL_CT] = ct > 0 ? Format("%.2f", ct) : "Undet.";
            // The deviation is -1 for a group of one value and 0 for equal values; both leave the
            // cell empty.
            if (data > 0 && group.sdCt > 0 && !key.empty())
                line[QU_COL_CT_SD] = Format("%.3f", group.sdCt);
            // A number needs data, a quantity and a Ct. An unknown without a Ct gets -999.9 from
            // GetQuantity and so "Undet."; if quantity and Ct are there but the well has no data,
            // the cell stays empty.
            const bool quantity = data > 0 && q > 0 && ct > 0;
            if (quantity)
                line[QU_COL_QTY] = TableQuantity(q);
            else if (q <= 0 || ct <= 0)
                line[QU_COL_QTY] = "Undet.";
            // A standard's quantity was entered and not measured, so no mean or deviation is shown
            // for it.
            if (quantity && !well.IsTaskStandard(k)) {
                if (group.meanQuantity > 0 && !key.empty())
                    line[QU_COL_QTY_MEAN] = TableQuantity(group.meanQuantity);
                if (group.sdQuantity > 0 && !key.empty())
                    line[QU_COL_QTY_SD] = Format(group.sdQuantity >= 1 && group.sdQuantity <= 1000000 ? "%.3f" : "%.2e",
                                                 group.sdQuantity);
            }
            int status = 0;
            if (ct > 0 && well.GetDetectorStatus(detector, status) && status == -103)
                line[QU_COL_FILTERED] = "Noisy BL";
            lines.push_back(std::move(line));
            first = false;
        }
    }
    const int sort = m_Grid.GetSortColumn();
    // Only Ct and quantity are sorted here, by value, since as text "10.20" would come before
    // "9.50". The sort is stable, so lines with equal values keep their well order.
    if ((sort == QU_COL_CT || sort == QU_COL_QTY) && lines.size() >= 2)
        std::stable_sort(lines.begin(), lines.end(), [sort](const Line& a, const Line& b) {
            return SortValue(a[static_cast<size_t>(sort)]) < SortValue(b[static_cast<size_t>(sort)]);
        });
    return lines;
}

bool CQUResultsViewer::Populate(POPULATE_REASON)
{
    const std::vector<Line> lines = BuildLines();
    if (!m_Grid.GetSafeHwnd())
        return true;
    // The previous lock state is put back at the end, so a caller that had already locked the grid
    // keeps its lock.
    const bool locked = m_Grid.LockUpdate(true);
    m_Grid.SetRowCount(0);
    m_Grid.SetRowCount(static_cast<ROWCOL>(lines.size()));
    // map[i] is the grid column now holding logical column i, so values follow a column that has
    // been moved; row 0 holds the headings, hence r + 1.
    const std::vector<int16_t>& map = m_Grid.ColumnMap();
    for (size_t r = 0; r < lines.size(); ++r)
        for (size_t i = 0; i < QU_COLUMNS && i < map.size(); ++i)
            m_Grid.SetValueRange(CGXRange(static_cast<ROWCOL>(r + 1), static_cast<ROWCOL>(map[i])), lines[r][i]);
    m_Grid.LockUpdate(locked);
    m_Grid.Redraw();
    if (GetSafeHwnd()) {
        Invalidate(TRUE);
        UpdateWindow();
    }
    return true;
}

void CQUResultsViewer::WriteResults(std::ostream& out)
{
    CQUAnalysis* analysis = Analysis();
    if (!analysis || !analysis->IsAnalyzed())
        return;
    out << "Well,Sample Name,Detector,Task,CT,Std. Dev. CT,Quantity,Mean Quantity,Std. Dev. Quantity,Filtered\r\n";
    TAGPLATE plate = FetchPlate();
    for (int n = 1; n <= plate.wellCount; ++n) {
        const TAGWELL& well = plate.wells[static_cast<size_t>(n)];
        bool first = true;
        for (int k = 0; k < TAGWELL::kSlots; ++k) {
            if (!well.HasDetector(k) || !well.HasTask(k) || well.omitted != 0 || !well.IsValid())
                continue;
            const float ct = LookupCt(well, k, n - 1);
            const CString detector(ArrayText(well.detectorName[k]));
            const CString key = KeyOf(well, k);
            const Replicates group = GroupOf(*analysis, key);
            const float q = analysis->GetQuantity(n, well, detector.c_str());
            std::string line;
            if (first)
                line = WellName(n, plate.wellCount) + "," + ExportText(ArrayText(well.sampleName));
            else
                line = ",";
            line += "," + ExportText(detector) + "," + ExportText(well.task[k]);
            line += ct > 0 ? Format(",%.2f", ct) : std::string(",Undetermined");
            line += group.ctCount > 0 && ct > 0 && group.sdCt > 0 && !key.empty() ? Format(",%.3f", group.sdCt)
                                                                                   : std::string(",");
            // Each branch must add exactly three fields, or Filtered would slip into another
            // column. An undetermined line reads "A1,S1,D1,Unknown,Undetermined,,,,,": nine commas
            // for ten fields.
            if (q > 0 && ct > 0) {
                line += "," + FileQuantity(q);
                if (well.IsTaskStandard(k))
                    line += ",,";
                else {
                    line += group.meanQuantity > 0 && !key.empty() ? "," + FileQuantity(group.meanQuantity)
                                                                   : std::string(",");
                    line += group.sdQuantity > 0 && !key.empty() && group.quantityCount > 0
                                ? Format(group.sdQuantity >= 1 && group.sdQuantity < 1000000 ? ",%.3f" : ",%.2e",
                                         group.sdQuantity)
                                : std::string(",");
                }
            } else
                line += ",,,";
            int status = 0;
            line += ct > 0 && well.GetDetectorStatus(detector, status) && status == -103 ? ",Noisy BL" : ",";
            out << line << "\r\n";
            first = false;
        }
    }
}

void CQUResultsViewer::ExportResults()
{
    const CString path = orvex::ap::AskResultsExportPath(m_pHost, m_pApplication);
    if (path.empty())
        return;
    std::ostringstream text;
    WriteResults(text);
    orvex::ap::SaveResultsExport(path, text.str());
}

// ---- the printed report ----------------------------------------------------------

namespace {

// The report's graphs, in page order: the panel each is printed by.
constexpr int kGraphPanels[RptSettings::kGraphs] = {QZ_PANELID_SPECTRA, QZ_PANELID_AMPLIFICATION, QZ_PANELID_MELTING,
                                                    QZ_PANELID_APP_SECOND};

std::string Fitted(CDC* dc, CFont* font, std::string_view text, size_t limit, int64_t width)
{
    // FitTextToWidth works on the buffer in place, so the NUL is added for it, and returning
    // c_str() cuts the result at the first NUL. The width is clamped because a plain cast to 16
    // bits could wrap, 40000 becoming -25536.
    std::string buffer(text.substr(0, std::min(text.size(), limit)));
    buffer.push_back('\0');
    FitTextToWidth(dc, font, buffer.data(), buffer.size(),
                   static_cast<int16_t>(std::clamp<int64_t>(width, INT16_MIN, INT16_MAX)));
    return buffer.c_str();
}

} // namespace

// k counts from 1 over the graphs that will print, and 0 is returned past the last one. With Raw
// Spectra and Standard Curve selected and a curve present, k = 1 gives the spectra panel, k = 2
// the last entry of kGraphPanels and k = 3 gives 0.
int CQUResultsViewer::GraphPanel(int k, int* orientation)
{
    CQUAnalysis* analysis = Analysis();
    int n = 0;
    for (int g = 0; g < RptSettings::kGraphs; ++g) {
        if (!m_pSettings->m_bGraphSelected[g])
            continue;
        // Dissociation (2) and Standard Curve (3) are passed over when the plate has nothing to
        // draw in them.
        if (g == 2 && !(analysis && analysis->HasMeltingData()))
            continue;
        if (g == 3 && !(analysis && analysis->HasStandards()))
            continue;
        if (++n == k) {
            if (orientation)
                *orientation = m_pSettings->m_nGraphOrientation[g];
            return kGraphPanels[g];
        }
    }
    return 0;
}

void CQUResultsViewer::FetchReportTexts(CDC* dc)
{
    CString comments;
    char title[64] = {};
    m_Protocol = TAGTPROTOCOL{};
    if (m_pHost) {
        m_pHost->DoCommand(m_pApplication, SH_CMD_GETGLOBALTEXT, 0, reinterpret_cast<intptr_t>(&comments));
        m_pHost->DoCommand(m_pApplication, SH_CMD_GETTITLETEXT, reinterpret_cast<intptr_t>(title), sizeof title);
        m_pHost->DoCommand(m_pApplication, SH_CMD_GETTHERMALPROTOCOL, 0, reinterpret_cast<intptr_t>(&m_Protocol));
    }
    title[sizeof title - 1] = 0;
    m_strTitle = title;
    m_Comments.clear();
    // Needs the printer's fonts and measured width, so it must come after CreateFonts and
    // MeasurePage.
    WrapTextToWidth(dc, m_Printer.NormalFont(), m_Printer.Width(), comments, m_Comments);
}

// Run once to count the lines and again for each text page printed. Both runs must give the same
// number of lines, or the page numbers from OnBeginPrinting no longer fit.
ReportLineList CQUResultsViewer::BuildReportLines(CDC* dc)
{
    ReportLineList lines;
    // Text pages are printed in MM_TWIPS, 1440 units to the inch, so the 180 used as left margin
    // is an eighth of an inch.
    const int32_t W = m_Printer.Width();
    const bool colour = CReportPrinter::IsColorDevice(dc);
    const RptSettings& settings = *m_pSettings;

    const std::string user = GetLogonUserName();
    const std::string header[4][2] = {
        {"File:", m_strTitle},
        {"User:", user.empty() ? " " : user},
        {"Plate Type:", "Absolute Quantification"},
        {"PCR Volume:", std::to_string(m_Protocol.sampleVolume) + " uL"}};
    for (const auto& row : header) {
        lines.Add(3 * W / 6, row[0], RPT_BOLD, false);
        lines.Add(4 * W / 6, row[1], RPT_PLAIN, true);
    }

    if (settings.m_bAdditionalSelected[0]) {
        lines.Add(180, "Comments", RPT_SECTION, true);
        for (const std::string& line : m_Comments)
            lines.Add(180, line, RPT_PLAIN, true);
        lines.Add(180, "", RPT_PLAIN, true);
    }

    if (settings.m_bAdditionalSelected[1]) {
        AppendThermalProfileLines(lines, m_Protocol, W);
        if (m_Protocol.appendMelting) {
            // Stored in tenths of a degree: 600 prints as "60.0->95.0". In the next statement the
            // literal is split before C, which would otherwise be read as another digit of the hex
            // escape.
            const double start = m_Protocol.meltingStartTemp / 10.0;
            lines.Add(W / 6 + 180, Format("%.1f->", start) + Format("%.1f \xC2\xB0" "C", start + 35.0), RPT_PLAIN,
                      false);
            lines.Add(2 * W / 6 + 180, "20:00", RPT_PLAIN, false);
            lines.Add(4 * W / 6 + 180, "Dissociation", RPT_PLAIN, true);
        }
        lines.AddBlank();
        lines.Add(180, m_Protocol.z400Emulation ? "Z400 Mode Emulation" : "Z500 Mode", RPT_BOLD, true);
        lines.AddBlank();
    }

    if (settings.m_bAdditionalSelected[2]) {
        lines.Add(180, "Analysis Methods:", RPT_SECTION, true);
        lines.Add(180, "Delta Rn", RPT_PLAIN, true);
    }

    CAnalysisSettingsMap* map = nullptr;
    if (m_pHost)
        m_pHost->DoCommand(m_pApplication, SH_CMD_GETANALYSISSETTINGSMAP, 0, reinterpret_cast<intptr_t>(&map));

    if (settings.m_bAdditionalSelected[3]) {
        // On a colour device the table starts 360 further right, leaving room for the swatches,
        // and is 360 narrower. The name column takes two sevenths of V and the five others one
        // seventh each: V = 10080 gives 2880 and 1440.
        const int32_t x0 = colour ? 540 : 180;
        const int32_t V = colour ? W - 360 : W;
        const int16_t N = static_cast<int16_t>(2 * V / 7), C = static_cast<int16_t>(V / 7);
        lines.Add(x0, "Detector Name", RPT_TABLE_HEADING, true);
        lines.Add(x0 + N, "Reporter", RPT_BOLD, false);
        lines.Add(x0 + N + C, "Quencher", RPT_BOLD, false);
        lines.Add(x0 + N + 2 * C, "Threshold", RPT_BOLD, false);
        lines.Add(x0 + N + 3 * C, "Baseline Start", RPT_BOLD, false);
        lines.Add(x0 + N + 4 * C, "Baseline End", RPT_ROW_END, false);
        CStringList detectors;
        if (m_pHost)
            m_pHost->DoCommand(m_pApplication, SH_CMD_GETPLATEDETECTORS, reinterpret_cast<intptr_t>(&detectors), 0);
        CFont* font = m_Printer.NormalFont();
        for (const CString& name : detectors) {
            TAGPROBE probe;
            probe.Clear();
            if (m_pHost)
                m_pHost->DoCommand(m_pApplication, SH_CMD_GETDETECTORBYNAME, reinterpret_cast<intptr_t>(name.c_str()),
                                   reinterpret_cast<intptr_t>(&probe));
            if (colour && m_Printer.Page() <= 2)
                lines.AddSwatch(static_cast<COLORREF>(probe.color));
            lines.Add(x0, Fitted(dc, font, ArrayText(probe.name), 127, N), RPT_PLAIN, false);
            lines.Add(x0 + N, Fitted(dc, font, probe.reporter, probe.reporter.size(), C), RPT_PLAIN, false);
            lines.Add(x0 + N + C, Fitted(dc, font, probe.quencher, probe.quencher.size(), C), RPT_PLAIN, false);
            const auto found = map ? map->find(name) : decltype(map->end()){};
            // The empty iterator is made only when there is no map, and testing map first keeps it
            // from being compared or followed.
            if (map && found != map->end() && found->second) {
                const CAnalysisSettings& s = *found->second;
                // Angle brackets mark a threshold set automatically: 0.2 prints as "<0.200000>".
                lines.Add(x0 + N + 2 * C, Format(s.m_AutoCt ? "<%f>" : "%f", s.m_Threshold), RPT_PLAIN, false);
                const bool automatic = s.m_AutoCt || s.m_AutoBaseline;
                lines.Add(x0 + N + 3 * C, automatic ? "Auto" : std::to_string(s.m_BaselineStart), RPT_PLAIN, false);
                lines.Add(x0 + N + 4 * C, automatic ? "Auto" : std::to_string(s.m_BaselineEnd), RPT_PLAIN, false);
            }
            lines.Add(0, "", RPT_PLAIN, true);
        }
    }

    // The results table as the grid shows it: its order, its columns'
    // order, visibility and relative widths.
    int64_t position[QU_COLUMNS + 2] = {};
    int64_t x = 180;
    const int64_t total = m_nTotalGridWidth;
    for (ROWCOL c = 1; c <= QU_COLUMNS; ++c) {
        if (c == 6)
            x -= 180;
        position[c] = x;
        // Each visible column gets its share of the page: 200 of a total of 1000 on a page 10000
        // wide is 2000. A hidden one adds nothing.
        const int width = m_Grid.GetColWidth(c);
        if (width != 0 && !m_Grid.IsColHidden(c) && total > 0)
            x += static_cast<int64_t>(width) * W / total;
    }
    // The extra entry is the right edge, which gives the last column a width when position[c + 1]
    // is read below.
    position[QU_COLUMNS + 1] = W;
    const ROWCOL rows = m_Grid.GetSafeHwnd() ? m_Grid.GetRowCount() : 0;
    if (x == 180 || total <= 0) {
        // Nothing to print, but the lines the table takes still count.
        for (int64_t i = 0; i < 4 + static_cast<int64_t>(rows); ++i)
            lines.Add(0, "", RPT_PLAIN, true);
        return lines;
    }
    const auto at = [&](int logical) { return static_cast<int32_t>(position[m_Grid.GridColumn(static_cast<int16_t>(logical))]); };
    const auto visible = [&](int logical) { return !m_Grid.IsColumnHidden(static_cast<int16_t>(logical)); };
    lines.AddBlank();
    if (visible(QU_COL_WELL))
        lines.Add(at(QU_COL_WELL), "Well", RPT_TABLE_HEADING, true);
    else
        lines.AddBlank();
    const char* const headings[] = {"Sample Name", "Detector", "Task",     "Ct  ",
                                    "StdDev Ct",   "Qty",      "Mean Qty", "StdDev Qty"};
    for (int j = QU_COL_SAMPLE; j <= QU_COL_QTY_SD; ++j)
        if (visible(j))
            lines.Add(at(j), headings[j - 1], RPT_BOLD, false);
    if (visible(QU_COL_FILTERED))
        lines.Add(at(QU_COL_FILTERED), "Filtered", RPT_ROW_END, false);
    else {
        lines.AddBlank();
        lines.AddBlank();
    }
    const unsigned white = settings.m_nWhiteRows, gray = settings.m_nGrayRows;
    CFont* font = m_Printer.NormalFont();
    for (ROWCOL r = 1; r <= rows; ++r) {
        COLORREF rowColour = RGB(0, 0, 0);
        // Style 1 prints each row in its detector's colour. Style 2 bands rows in a cycle of white
        // and gray: with 2 and 1, rows 1 and 2 give remainders 0 and 1 and stay plain, and row 3
        // gives 2 and is banded. If either number is 0, no row is banded.
        if (settings.m_nRowStyle == 1 && colour) {
            const CString detector = m_Grid.GetValueRowCol(r, m_Grid.GridColumn(QU_COL_DETECTOR));
            TAGPROBE probe;
            probe.Clear();
            if (m_pHost)
                m_pHost->DoCommand(m_pApplication, SH_CMD_GETDETECTORBYNAME, reinterpret_cast<intptr_t>(detector.c_str()),
                                   reinterpret_cast<intptr_t>(&probe));
            rowColour = static_cast<COLORREF>(probe.color);
        } else if (settings.m_nRowStyle == 2 && white > 0 && gray > 0 &&
                   (static_cast<uint64_t>(r) - 1) % (static_cast<uint64_t>(white) + gray) >= white)
            lines.Add(0, "", RPT_BAND, false);
        for (int j = 0; j < QU_COLUMNS; ++j) {
            if (!visible(j))
                continue;
            const ROWCOL c = m_Grid.GridColumn(static_cast<int16_t>(j));
            std::string text = m_Grid.GetValueRowCol(r, c);
            // Only text columns are shortened to fit; a shortened number would read as another
            // value.
            if (j == QU_COL_SAMPLE || j == QU_COL_DETECTOR || j == QU_COL_TASK)
                text = Fitted(dc, font, text, text.size(), position[c + 1] - position[c]);
            lines.Add(static_cast<int32_t>(position[c]), text, RPT_PLAIN, false, rowColour);
        }
        lines.Add(0, "", RPT_PLAIN, true);
    }
    return lines;
}

void CQUResultsViewer::OnPreparePrinting(CPrintInfo*) {}

void CQUResultsViewer::OnBeginPrinting(CDC* dc, CPrintInfo* info)
{
    // Summed before the lines are built, because BuildReportLines scales the columns by this
    // total.
    m_nTotalGridWidth = 0;
    if (m_Grid.GetSafeHwnd())
        for (ROWCOL c = 1; c <= QU_COLUMNS; ++c)
            m_nTotalGridWidth += m_Grid.GetColWidth(c);
    m_Printer.CreateFonts();
    m_nLineCount = 0;
    m_nTextPages = m_nGraphPages = m_nCurrentPage = 0;
    m_pPrintDC = dc;
    if (!dc)
        return;
    if (info && m_pSettings)
        m_Printer.PreparePage(dc, info, m_pSettings->m_nReportOrientation == 1);
    m_Printer.MeasurePage(dc);
    m_Printer.BeginPage(dc, 1);
    FetchReportTexts(dc);
    m_nLineCount = BuildReportLines(dc).Count();
    m_nTextPages = m_Printer.PageCount(m_nLineCount);
    // Asks for one graph after the other until GraphPanel returns 0. With 3 text pages and 2
    // graphs the last page is 5, and page 4 prints graph 1.
    while (GraphPanel(m_nGraphPages + 1, nullptr))
        ++m_nGraphPages;
    if (info)
        info->SetMaxPage(static_cast<UINT>(m_nTextPages + m_nGraphPages));
}

void CQUResultsViewer::OnPreparePrintDC(CDC* dc, CPrintInfo* info)
{
    m_pPrintDC = dc;
    if (!dc || !info)
        return;
    const int32_t p = static_cast<int32_t>(info->m_nCurPage);
    m_Printer.BeginPage(dc, p);
    if (p <= m_nTextPages) {
        m_Printer.PreparePage(dc, info, m_pSettings->m_nReportOrientation == 1);
        dc->SetMapMode(MM_TWIPS);
    } else if (p <= m_nTextPages + m_nGraphPages) {
        int orientation = 0;
        GraphPanel(p - m_nTextPages, &orientation);
        m_Printer.PreparePage(dc, info, orientation == 1);
        dc->SetMapMode(MM_TEXT);
    }
    // Measured last, because the mapping mode chosen above decides the units of the page size:
    // twips for text, device pixels for graphs.
    m_Printer.MeasurePage(dc);
}

void CQUResultsViewer::OnPrint(CDC* dc, CPrintInfo* info)
{
    if (!dc || !info)
        return;
    m_pPrintDC = dc;
    const int32_t p = static_cast<int32_t>(info->m_nCurPage);
    m_nCurrentPage = p;
    m_Printer.BeginPage(dc, p);
    FetchReportTexts(dc);
    if (p <= m_nTextPages)
        m_Printer.PrintLines(BuildReportLines(dc));
    else if (const int id = GraphPanel(p - m_nTextPages, nullptr)) {
        // Graph pages are drawn by the panels of other tabs, which the host finds by id. The panel
        // is refilled for printing before it draws; if it is not found, the page carries only the
        // footer.
        IPanel* panel = nullptr;
        if (m_pHost)
            m_pHost->DoCommand(m_pApplication, SH_CMD_SEARCHID, id, reinterpret_cast<intptr_t>(&panel));
        if (panel) {
            panel->Populate(POPULATE_PRINT);
            panel->OnPrint(dc, info);
        }
    }
    m_Printer.PrintFooter(dc, m_strTitle, p);
}

void CQUResultsViewer::OnEndPrinting(CDC* dc, CPrintInfo*)
{
    m_Printer.DeleteFonts(dc);
    m_pPrintDC = nullptr;
}
