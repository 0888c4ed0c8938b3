// Requests for the wells and the plate. Wells are numbered from 1; the
// records live in the plate director's setup of the document plate.
#include "CSHDoc.h"

#include "DocRequests.h"

#include "CSHWellSetup.h"
#include "KVR2FileManager.h"
#include "PlateDirector.h"
#include "PlateRecord.h"
#include "ProbeRecord.h"
#include "RequestIds.h"
#include "Util.h"
#include "WellRecord.h"

#include <algorithm>
#include <cstring>

using namespace orvex::hub;

namespace {

bool Listed(const CStringList& list, const CString& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

} // namespace

bool CSHDoc::WellRequest(const RequestContext&, int32_t request, intptr_t param, intptr_t data)
{
    CSHWellSetup* setup = m_pPlateDirector ? m_pPlateDirector->GetPlateSetup() : nullptr;
    const int wells = setup ? setup->GetWellCount() : 0;
    // A well number of the document plate: 1 to the well count.
    const bool wellInRange = param >= 1 && param <= wells;
    switch (request) {
    case SH_CMD_GETWELL:
        if (data && wellInRange)
            setup->GetWell(static_cast<int>(param) - 1, reinterpret_cast<TAGWELL*>(data));
        return true;
    case SH_CMD_SETWELL:
        // The setup redraws the cell and marks the document only when the
        // record differs from the stored one.
        if (data && wellInRange)
            setup->SetWell(static_cast<int>(param) - 1, reinterpret_cast<const TAGWELL*>(data));
        return true;
    case SH_CMD_GETWELLCOUNT:
        PutOut(data, wells);
        return true;
    case SH_CMD_GETPLATEROWS:
        if (setup)
            PutOut(data, setup->GetRowCount());
        return true;
    case SH_CMD_GETPLATECOLUMNS:
        PutOut(data, setup ? setup->GetColumnCount() : 0);
        return true;
    case SH_CMD_GETWELLSELECTION:
        if (data)
            GetWellSelection(*reinterpret_cast<ONSELECTWELL*>(data));
        return true;
    case SH_CMD_GETPLATE:
    case SH_CMD_SETPLATE:
        if (TAGPLATE* plate = reinterpret_cast<TAGPLATE*>(data); plate && setup && plate->wells) {
            // A study's plate asked for by its name answers its own wells
            // (the per-plate setup export asks so); any other name, or none,
            // is the document plate. Study plates are never written here.
            CSHWellSetup* source = setup;
            if (request == SH_CMD_GETPLATE && !plate->name.empty())
                if (CSHWellSetup* named = m_pPlateDirector->GetPlateSetup(plate->name.c_str()))
                    source = named;
            // The caller's plate holds wells 1 to its own count; only the
            // wells both plates have pass.
            const int n = std::min(plate->wellCount, source->GetWellCount());
            for (int i = 0; i < n; ++i) {
                TAGWELL& well = plate->wells[static_cast<size_t>(i) + 1];
                if (request == SH_CMD_GETPLATE)
                    source->GetWell(i, &well);
                else
                    source->SetWell(i, &well);
            }
        }
        return true;
    case SH_CMD_GETPLATEWELLS:
        if (data && m_pPlateDirector)
            m_pPlateDirector->GetPlatePtr(reinterpret_cast<const char*>(param), *reinterpret_cast<TAGPLATE**>(data));
        return true;
    case SH_CMD_GETCALLSUMMARY:
        if (param || data) {
            CString text;
            int count = 0;
            GetCallSummary(text, count);
            if (param)
                *reinterpret_cast<CString*>(param) = text;
            PutOut(data, count);
        }
        return true;
    case SH_CMD_UPDATEPLATEWELLS:
        // The plate the record names (the document plate without a name).
        // A plate the study does not hold, a record without wells and one
        // made for another plate size are not applied: their wells would
        // land on wells they do not describe.
        if (TAGPLATE* plate = reinterpret_cast<TAGPLATE*>(data); plate && plate->wells && m_pPlateDirector)
            if (CSHWellSetup* target = m_pPlateDirector->GetPlateSetup(plate->name.empty() ? nullptr : plate->name.c_str());
                target && target->GetWellCount() == plate->wellCount)
                m_pPlateDirector->SetPlate(*plate);
        return true;
    case SH_CMD_GETPLATEDYES:
        // The wells' valid flags are rewritten whether or not the caller
        // wants the list: the engine asks for them before it unmixes.
        if (m_pPlateDirector) {
            CStringList dyes;
            bool reporterIsPassive = false;
            int repeatedWells = 0;
            bool tooManyDyes = false;
            m_pPlateDirector->CollectPlateDyes(dyes, reinterpret_cast<const char*>(data), reporterIsPassive,
                                               repeatedWells, tooManyDyes);
            if (CStringList* out = reinterpret_cast<CStringList*>(param))
                *out = dyes;
        }
        return true;
    case SH_CMD_CLEARWELLCALLS:
        ClearCallFlags();
        return true;
    case SH_CMD_GETPLATEDETECTORS:
        if (CStringList* names = reinterpret_cast<CStringList*>(param); names && m_pPlateDirector)
            m_pPlateDirector->GetPlateDetectors(reinterpret_cast<const char*>(data), *names);
        return true;
    case SH_CMD_GETWELLDYES:
        if (CStringList* dyes = reinterpret_cast<CStringList*>(param); dyes && data) {
            const TAGWELL& well = *reinterpret_cast<const TAGWELL*>(data);
            dyes->clear();
            bool named = false;
            for (int s = 0; s < TAGWELL::kSlots; ++s) {
                const std::string_view name = ArrayText(well.detectorName[s]);
                if (name.empty())
                    continue;
                named = true;
                if (const TAGPROBE* detector = FindPlateDetector(name)) {
                    for (const CString& dye : {detector->reporter, detector->quencher})
                        if (IsValidName(dye) && !Listed(*dyes, dye))
                            dyes->push_back(dye);
                }
            }
            if (named) {
                CString passive;
                GetPassiveReference(passive);
                if (IsValidName(passive) && !Listed(*dyes, passive)) {
                    dyes->push_back(passive);
                    CompleteDyeList(*dyes);
                }
            }
        }
        return true;
    case SH_CMD_LOADDYELIST:
        if (CObList* list = reinterpret_cast<CObList*>(param)) {
            if (m_bUseCalibrationDyes) {
                LoadCalibrationDyes(*list);
            } else if (m_pFileManager) {
                CDyeList dyes;
                m_pFileManager->LoadDyeListByName(&dyes, reinterpret_cast<const char*>(data));
                for (auto& entry : dyes)
                    list->push_back(entry.release());
            }
        }
        return true;
    case SH_CMD_GETMAXDYESPERWELL:
        if (data) {
            int most = 4;
            if (m_pFileManager)
                m_pFileManager->GetMaxDyesPerWell(most);
            PutOut(data, most);
        }
        return true;
    default:
        return false;
    }
}
