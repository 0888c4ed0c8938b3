// Requests for the calibration and the checks of the plate before a run.
#include "CSHDoc.h"

#include "DocRequests.h"
#include "HubInternal.h"

#include "CSHDyeManagerDlg.h"
#include "CSHWellSetup.h"
#include "CalibrationChunks.h"
#include "CalibrationFile.h"
#include "KVR2FileManager.h"
#include "PlateDirector.h"
#include "RequestIds.h"
#include "Util.h"
#include "WellRecord.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

using namespace orvex::hub;

namespace {

// Copies the instrument's calibration into the document's file and answers the checks made on a
// plate before a run. StoreCalibration builds the background and pure dye components in memory,
// gathers the wells in use, and makes the change in one step through ChangeFileAtomically. The
// background check reads the same folder as the store, and the sample name check compares the
// plate setup with the current dye list. CalibrationRequest is the entry to all of them.
struct Rgb {
    uint16_t r, g, b;
};

// The colours of the calibrated dyes in list order; red for every further one.
constexpr Rgb kDyeColours[] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 255, 0}, {255, 0, 0},
                               {0, 255, 255}, {255, 0, 255}, {192, 0, 0},   {0, 192, 0},   {0, 0, 192},
                               {192, 192, 0}, {192, 0, 192}, {0, 192, 192}, {92, 0, 0}};

// The entries hold values as 32-bit words, so the float's bit pattern is copied, not its number:
// 1.0f becomes 0x3F800000, where a cast would give 1.
uint32_t Bits(float value)
{
    uint32_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

CString CalibrationFolder()
{
    CString folder;
    GetSystemFolder(11, folder, false);
    return folder;
}

} // namespace

// Asks only whether the data can be read for this plate size; no arrays are passed to be filled.
bool CSHDoc::HasBackgroundCalibration() { return ReadBackgroundWellData(CalibrationFolder(), GetPlateSize()); }

void CSHDoc::StoreCalibration()
{
    if (!m_pFileManager || GetPathName().empty())
        return;
    const int wells = GetPlateSize();
    // Also keeps the division by wells further down from dividing by zero.
    if (wells <= 0)
        return;

    // The background: offsets of the four filters, then their slopes.
    std::vector<std::vector<float>> block(8, std::vector<float>(static_cast<size_t>(wells), 0.0f));
    const bool haveBackground =
        ReadBackgroundWellData(CalibrationFolder(), wells, block[0].data(), block[1].data(), block[2].data(),
                               block[3].data(), block[4].data(), block[5].data(), block[6].data(), block[7].data());
    KVR2BGC background(static_cast<uint16_t>(wells));
    // Exactly four characters are copied, without a terminating NUL.
    std::memcpy(background.m_Code, "BKGD", 4);
    for (int w = 0; w < wells; ++w) {
        KVR2BGCEntry& entry = background.m_Entries[static_cast<size_t>(w)];
        // The fourth field is the well (from 0) that the calibration export
        // and the pure dye entries' number follow.
        entry.SetIdentifiers(static_cast<uint16_t>(w), 0, 189, static_cast<uint16_t>(w));
        entry.SetValueCount(8);
        // Value v comes from block[v], so the second filter has its offset at 1 and its slope at
        // 5.
        for (size_t v = 0; v < 8; ++v)
            entry.m_Values[v] = Bits(block[v][static_cast<size_t>(w)]);
    }

    CObList records;
    LoadCalibrationDyes(records);
    CStringList names;
    // A name found in several records is taken once. Its first appearance fixes its position,
    // which becomes the dye's identifier and picks its colour.
    for (CObject* o : records)
        if (auto* record = dynamic_cast<CDyeListEntry*>(o);
            record && IsValidName(record->m_Name) &&
            std::find(names.begin(), names.end(), record->m_Name) == names.end())
            names.push_back(record->m_Name);
    // The entry count must fit 16 bits. With 96 wells the most is 65535 / 96 = 682 dyes, or 65472
    // entries; one more dye would make 65568 and wrap in the cast below.
    const size_t most = std::numeric_limits<uint16_t>::max() / static_cast<size_t>(wells);
    if (names.size() > most)
        names.resize(most);
    KVR2PureDye pureDye(static_cast<uint16_t>(names.size() * static_cast<size_t>(wells)));
    std::memcpy(pureDye.m_Code, "PDYE", 4);
    size_t at = 0;
    size_t position = 0;
    for (const CString& name : names) {
        const Rgb colour = position < std::size(kDyeColours) ? kDyeColours[position] : kDyeColours[0];
        for (int w = 0; w < wells; ++w) {
            // Entries run dye by dye, so an entry's index is position * wells + w: with 96 wells,
            // the third dye's entry for w = 5 is 197.
            KVR2PureDyeEntry& entry = pureDye.m_Entries[at++];
            entry.SetName(name);
            entry.SetIdentifiers(static_cast<uint16_t>(position), 0, static_cast<uint16_t>(w));
            entry.SetColour(colour.r, colour.g, colour.b);
            entry.SetValueCount(4);
            float values[4] = {0, 0, 0, 0};
            if (haveBackground)
                FindDyeListEntry(records, name.c_str(), w, values, 4);
            for (size_t v = 0; v < 4; ++v)
                entry.m_Values[v] = Bits(values[v]);
        }
        ++position;
    }
    // Comes after the loop because FindDyeListEntry still searches the records there.
    FreeDyeList(records);

    // The wells the run reads: those not omitted, by number.
    std::vector<uint16_t> used;
    if (CSHWellSetup* setup = m_pPlateDirector ? m_pPlateDirector->GetPlateSetup() : nullptr) {
        for (int i = 0; i < setup->GetWellCount(); ++i) {
            TAGWELL well;
            // A well is taken only if GetWell reports no error. Numbers here count from 1, while
            // the calibration entries above count wells from 0.
            if (setup->GetWell(i, &well).GetID() == 0 && well.omitted == 0)
                used.push_back(static_cast<uint16_t>(i + 1));
        }
    }

    const int runType = m_nRunType;
    // Everything is prepared beforehand, so the callback only swaps finished parts in; if the save
    // fails, ChangeFileAtomically restores the previous state.
    ChangeFileAtomically([&](KVR2FileManager& fm) {
        // A pure dye run receives the background alone, and other run types keep the calibration
        // they have. The list of wells is set for every type.
        if (runType == kRunTypeRealTime || runType == kRunTypePlateRead)
            fm.ReplaceCalibComponent(&pureDye, &background);
        else if (runType == kRunTypePureDye)
            fm.ReplaceBackground(&background);
        fm.InitAcqDataWellNumberArray(used.data(), static_cast<uint16_t>(used.size()), kRawDataType);
    });
}

// Wells with no name or that cannot be read do not count, and without a plate setup or dye manager
// the answer is false.
bool CSHDoc::HasNonDyeSampleName()
{
    CSHWellSetup* setup = m_pPlateDirector ? m_pPlateDirector->GetPlateSetup() : nullptr;
    if (!setup || !m_pDyeManager)
        return false;
    // The dye list as the file holds it now: a dye added since counts.
    CStringList dyes;
    m_pDyeManager->GetDyeList(dyes);
    for (int i = 0; i < setup->GetWellCount(); ++i) {
        TAGWELL well;
        if (setup->GetWell(i, &well).GetID() != 0)
            continue;
        // strnlen bounds the read to the field, so a name that fills it without a NUL is still
        // handled. The comparison uses the upper case form.
        const CString name = AsciiUpper(CString(well.sampleName, strnlen(well.sampleName, sizeof well.sampleName)));
        if (!name.empty() && std::find(dyes.begin(), dyes.end(), name) == dyes.end())
            return true;
    }
    return false;
}

// True means the request belongs to this group, even if a null pointer left nothing to do; it
// stops DoCommand from trying the later groups.
bool CSHDoc::CalibrationRequest(const RequestContext&, int32_t request, intptr_t param, intptr_t data)
{
    (void)param;
    switch (request) {
    case SH_CMD_CHECKPLATESETUP:
        // Here param is the address for the answer and data is a flag; the two checks below write
        // through data instead.
        if (param && m_pPlateDirector)
            PutOut(param, m_pPlateDirector->CheckPlateSetup(data != 0));
        return true;
    case SH_CMD_CHECKBACKGROUNDFILE:
        if (data) {
            // Without an address for the answer neither the check nor its message takes place.
            int answer = 0;
            if (!HasBackgroundCalibration()) {
                ShowDocMessage("Background calibration data is missing or corrupt.\n"
                               "Please re-run the Background and try again.",
                               orvex::mb::ICONWARNING);
                answer = -2;
            }
            PutOut(data, answer);
        }
        return true;
    case SH_CMD_CHECKPUREDYEPLATE:
        if (data)
            PutOut(data, HasNonDyeSampleName() ? -8 : 0);
        return true;
    case SH_CMD_STOREFIRSTSAMPLENAME:
        if (CSHWellSetup* setup = m_pPlateDirector ? m_pPlateDirector->GetPlateSetup() : nullptr) {
            TAGWELL first;
            if (setup->GetWellCount() > 0 && setup->GetWell(0, &first).GetID() == 0) {
                const CString name = AsciiUpper(CString(first.sampleName, strnlen(first.sampleName, sizeof first.sampleName)));
                if (!name.empty())
                    WriteSimDyeName(name.c_str());
            }
        }
        return true;
    case SH_CMD_STORECALIBRATION:
        StoreCalibration();
        return true;
    default:
        return false;
    }
}
