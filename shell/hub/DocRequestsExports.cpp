// Requests for the result and data exports; each runs its command.
#include "CSHDoc.h"

#include "RequestIds.h"

bool CSHDoc::ExportRequest(const RequestContext&, int32_t request, intptr_t param, intptr_t data)
{
    (void)param;
    switch (request) {
    case SH_CMD_EXPORTSAMPLESETUP:
        ExportSampleSetup();
        return true;
    case SH_CMD_EXPORTCALIBRATION:
        ExportCalibrationData();
        return true;
    case SH_CMD_EXPORTSPECTRA:
        ExportSpectra();
        return true;
    case SH_CMD_EXPORTCOMPONENT:
        ExportComponent();
        return true;
    case SH_CMD_EXPORTDELTARN:
        // The data word is the choice: 0 Rn, else delta Rn.
        ExportReporterData(data != 0);
        return true;
    case SH_CMD_EXPORTCT:
        ExportCt();
        return true;
    case SH_CMD_EXPORTDISSOCIATION:
        ExportDissociation();
        return true;
    default:
        return false;
    }
}
