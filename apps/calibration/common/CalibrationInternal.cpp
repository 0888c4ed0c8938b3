/*
 * Answers the shell's requests in DoCommand, passing each to a common helper or to a hook that the
 * derived class fills in. A selection event refreshes m_Selection, and later cell-drawing events
 * read it together with m_DisplayValues, which is loaded on demand. The results viewer is reached
 * through m_pResultsViewer, which may be null, and the two objects tell each other when one of
 * them goes.
 */
#include "CalibrationInternal.h"

#include "CalibrationResultsViewer.h"
#include "ModuleScope.h"
#include "RequestIds.h"
#include "WellRecord.h"

#include <cstdio>

CCalibrationInternal::CCalibrationInternal(CXDispatch* shell, CPresentationGraphics* graphics)
    : CAPInternal(shell, graphics)
{
    ClearWellSelection(m_Selection, 96);
}

CCalibrationInternal::~CCalibrationInternal()
{
    // The viewer's destructor writes to m_pResultsViewer through its own pointer to this object,
    // so that pointer must be cleared while the object still exists.
    if (m_pResultsViewer)
        m_pResultsViewer->ApplicationGone();
}

void CCalibrationInternal::OnReportSettings()
{
    if (m_pResultsViewer)
        m_pResultsViewer->ShowReportSettings();
}

bool CCalibrationInternal::ReadWellAverage(float values[orvex::cal::kSpectrumValues], int well)
{
    return orvex::cal::ReadWellAverage(this, m_pShell, values, well);
}

CXErr CCalibrationInternal::DoCommand(CXDispatch* sender, int32_t request, intptr_t param, intptr_t data)
{
    (void)sender;
    ResourceModuleScope scope(orvex::ap::ModuleName());
    switch (request) {
        case AP_EVENT_ONACTIVATEVIEW:
            orvex::cal::InstallMenus(this, m_pShell, GetApplicationMenuId(), GetExportMenuId());
            break;
        case AP_EVENT_ONINITIALUPDATE:
            OnInitialUpdateEvent(data);
            break;
        case AP_EVENT_ONDOCUMENTSAVED:
            SendToShell(SH_CMD_SETMODIFIED, 0, ModifiedAfterSave());
            break;
        case AP_EVENT_DRAWWELL:
            if (data)
                DrawWell(*reinterpret_cast<const orvex::cal::CalibrationCell*>(data));
            break;
        case AP_EVENT_SELECTIONCHANGED:
            orvex::cal::CopySelection(m_Selection, data);
            break;
        case AP_EVENT_ONCOMMAND:
            OnMenuCommand(static_cast<UINT>(param), data);
            break;
        case AP_EVENT_ONINITMENUPOPUP:
            orvex::cal::ApplyPopupRules(this, m_pShell, reinterpret_cast<CMenu*>(data));
            break;
        case AP_EVENT_REPORTSETTINGS:
            OnReportSettings();
            break;
        default:
            break;
    }
    return CXErr(0);
}

void CCalibrationInternal::DrawWell(const orvex::cal::CalibrationCell& cell)
{
    int mode = 0;
    SendToShell(SH_CMD_GETPLATEGRIDMODE, 0, reinterpret_cast<intptr_t>(&mode));
    if (mode == orvex::cal::kGridNone || !cell.dc)
        return;
    TAGWELL record;
    if (cell.well >= 1)
        SendToShell(SH_CMD_GETWELL, cell.well, reinterpret_cast<intptr_t>(&record));
    std::string lines[4];
    int lineCount = 0;
    if (mode == orvex::cal::kGridResults) {
        // Drawing well 1 triggers the load, so the table is filled once per pass over the plate at
        // most. If the load leaves the flag false, the next drawing of well 1 tries again.
        if (cell.well == 1 && !m_bDisplayLoaded)
            LoadDisplayTable();
        // Wells count from 1, so well 96 reads index 95. Well 0 would wrap to a huge index, which
        // the test for well >= 1 rejects. Only the first filter's size is checked, so the four
        // vectors must have equal lengths.
        const size_t index = static_cast<size_t>(cell.well - 1);
        if (m_bDisplayLoaded && cell.well >= 1 && index < m_DisplayValues[0].size() &&
            orvex::cal::FramesInWell(this, m_pShell, cell.well) > 0)
            // Filter D first, down to A.
            for (int f = 3; f >= 0; --f) {
                char text[64];
                std::snprintf(text, sizeof text, "   %.0f", m_DisplayValues[static_cast<size_t>(f)][index]);
                lines[lineCount++] = text;
            }
    }
    orvex::cal::DrawCalibrationCell(cell, mode, IsWellSelected(m_Selection, cell.well), record.omitted != 0,
                                    std::string(ArrayText(record.sampleName)), lineCount ? lines : nullptr,
                                    lineCount);
}
