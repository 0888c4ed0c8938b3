/*
 * Builds the report rows: the four filters' intensities are fetched for the whole plate first,
 * then each selected well that is not omitted yields four rows, and the grid's columns are sized
 * from the width given.
 */
#include "DyecalResultsViewer.h"

#include "DyecalInternal.h"
#include "KVR2FileManager.h"
#include "RequestIds.h"
#include "WellRecord.h"

#include <algorithm>
#include <array>
#include <cstdio>

std::vector<std::vector<std::string>> DyecalResultsViewer::WellRows() const
{
    std::vector<std::vector<std::string>> rows;
    // The cast is unchecked, so the viewer must belong to a DyecalInternal application.
    auto* app = static_cast<DyecalInternal*>(m_pApp);
    if (!app || m_nPlateSize < 1)
        return rows;
    std::array<std::vector<float>, 4> values;
    for (int f = 0; f < 4; ++f) {
        values[static_cast<size_t>(f)].assign(static_cast<size_t>(m_nPlateSize), 0.0f);
        app->ReadFilterValues(values[static_cast<size_t>(f)].data(), m_nPlateSize, f);
    }
    for (int well = 1; well <= m_nPlateSize; ++well) {
        if (!IsWellSelected(m_Selection, well))
            continue;
        TAGWELL record;
        if (m_pHost)
            m_pHost->DoCommand(m_pApp, SH_CMD_GETWELL, well, reinterpret_cast<intptr_t>(&record));
        if (record.omitted)
            continue;
        const bool data = m_pFileManager && m_pFileManager->GetDataCntInWell(well, orvex::cal::kRawDataType) > 0;
        const std::string sample = std::string(ArrayText(record.sampleName)).substr(0, kTextLength - 1);
        // Filter D leads and carries the well and sample names; the rows for C, B and A leave them
        // blank, so the four read as one block.
        for (int f = 3; f >= 0; --f) {
            char value[64] = "no data";
            if (data)
                std::snprintf(value, sizeof value, "%.0f", values[static_cast<size_t>(f)][static_cast<size_t>(well - 1)]);
            if (f == 3)
                rows.push_back({orvex::cal::WellName(well, m_nPlateSize), sample, value});
            else
                rows.push_back({" ", " ", value});
        }
    }
    return rows;
}

void DyecalResultsViewer::SetColumnWidths(int width)
{
    // Column 0 is hidden by its zero width; at a width of 800 the other three ask for 37, 57 and
    // 97.
    m_Grid.SetColWidth(0, 0, 0);
    m_Grid.SetColWidthShowingHeading(1, 1, width * 2 / 40 - 3);
    m_Grid.SetColWidthShowingHeading(2, 2, width * 3 / 40 - 3);
    m_Grid.SetColWidthShowingHeading(3, 3, static_cast<int>(width * 0.125 - 3.0));
}
