/*
 * Builds the report grid's rows for the selected wells and sets its column widths. Each well gives
 * four rows, one per averaged value, and only the first of them carries the well name and sample.
 */
#include "BKGResultsViewer.h"

#include "CalibrationInternal.h"
#include "RequestIds.h"
#include "WellRecord.h"

#include <algorithm>
#include <cstdio>

std::vector<std::vector<std::string>> BKGResultsViewer::WellRows() const
{
    std::vector<std::vector<std::string>> rows;
    // Stays within both the plate and the wells the selection covers.
    const int last = std::min(m_nPlateSize, static_cast<int>(m_Selection.wellCount));
    for (int well = 1; well <= last; ++well) {
        if (!IsWellSelected(m_Selection, well))
            continue;
        float values[orvex::cal::kSpectrumValues];
        if (m_pApp)
            m_pApp->ReadWellAverage(values, well);
        else
            std::fill(values, values + orvex::cal::kSpectrumValues, 0.0f);
        TAGWELL record;
        if (m_pHost)
            m_pHost->DoCommand(m_pApp, SH_CMD_GETWELL, well, reinterpret_cast<intptr_t>(&record));
        const std::string sample = std::string(ArrayText(record.sampleName)).substr(0, kTextLength - 1);
        for (int k = 27; k >= 24; --k) {
            char value[64];
            std::snprintf(value, sizeof value, "%.0f", values[k]);
            if (k == 27)
                rows.push_back({orvex::cal::WellName(well, m_nPlateSize), sample, value});
            else
                rows.push_back({" ", " ", value});
        }
    }
    return rows;
}

void BKGResultsViewer::SetColumnWidths(int width)
{
    // Column 0 gets no width. For a width of 800, column 1 gets 800 * 2 / 40 - 3 = 37 and columns
    // 2 and 3 get 97 each; the divisions drop any remainder.
    m_Grid.SetColWidth(0, 0, 0);
    m_Grid.SetColWidthShowingHeading(1, 1, width * 2 / 40 - 3);
    m_Grid.SetColWidthShowingHeading(2, 3, width / 8 - 3);
}
