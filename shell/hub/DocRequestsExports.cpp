// Requests for the result and data exports. The exports are written by the
// export code; until a document has it, an export request does nothing.
#include "CSHDoc.h"

#include "RequestIds.h"

bool CSHDoc::ExportRequest(const RequestContext&, int32_t request, intptr_t param, intptr_t data)
{
    (void)param;
    (void)data;
    switch (request) {
    case SH_CMD_EXPORTSAMPLESETUP:
    case SH_CMD_EXPORTCALIBRATION:
    case SH_CMD_EXPORTSPECTRA:
    case SH_CMD_EXPORTCOMPONENT:
    case SH_CMD_EXPORTDELTARN:
    case SH_CMD_EXPORTCT:
    case SH_CMD_EXPORTDISSOCIATION:
        return true;
    default:
        return false;
    }
}
