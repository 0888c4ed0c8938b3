// The standards plate written as the program writes a finished run, and the
// analysed run's inputs for the quantification reference.
#include "EndToEndPlate.h"

#include "AnalysisSettings.h"
#include "CSHThermalProtocol.h"
#include "CalibrationChunks.h"
#include "GlobalChunks.h"
#include "KVR2FileManager.h"
#include "KXResults.h"
#include "PlateSetup.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace kxtest {

namespace {

// Copies exactly four bytes and no terminator, so a code needs at least four characters; that is
// why "p3C " ends in a space.
void Code(char (&field)[4], const char* code) { std::memcpy(field, code, 4); }

// A unique_ptr does not call its deleter on null, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Numbers through C stdio: the C locale, since nothing here calls setlocale.
File Open(const std::filesystem::path& path) { return File(std::fopen(path.c_str(), "w")); }

} // namespace

// Builds the document in a file manager of its own from the options, the wells and m_Readings, and
// leaves m_Doc alone. It therefore writes the whole run, however many frames AddFrame or
// KeepFrames have left in m_Doc. False means that the protocol, a well record or the save failed.
bool EndToEndPlate::WriteDocument(const std::string& path) const
{
    const int wells = m_Options.plateSize;
    const int columns = wells == 384 ? 24 : 12;
    KVR2FileManager fm;
    KVR2HeaderData& h = fm.GetHeader();
    h.SetDefaults();
    Code(h.m_Magic, "KVR2");
    Code(h.m_AssayType, "AbsQ");
    Code(h.m_RunKind, "RtRn");
    Code(h.m_Instrument, "Mart");
    Code(h.m_Status, "DONE");
    Code(h.m_PlateType, wells == 384 ? "p3C " : "p9C ");
    // 384 wells give 16 rows of 24, 96 wells give 8 rows of 12.
    h.m_Rows = static_cast<uint16_t>(wells / columns);
    h.m_Cols = static_cast<uint16_t>(columns);
    KVR2GlobalComplex global;
    global.SetPassiveReference(CString("ROX"));
    fm.ReplaceGlobalComplexComp(&global);

    KVR2PlateSetup setup;
    setup.SetWellCount(wells);
    for (int i = 0; i < wells; ++i) {
        // Rows and columns count from 0: on a 96-well plate i = 13 is row 1, column 1.
        setup.Well(i).m_Row = static_cast<uint16_t>(i / columns);
        setup.Well(i).m_Column = static_cast<uint16_t>(i % columns);
    }
    for (const E2EWell& w : m_Wells) {
        // Well numbers count from 1, the setup's entries from 0. Wells that m_Wells does not name
        // keep only their row and column.
        KVR2WellSetup& entry = setup.Well(w.well - 1);
        entry.m_SampleName.Set(w.sample);
        entry.m_Flag = w.omitted ? 0 : 1;
        for (int d = 0; d < DetectorCount(w); ++d) {
            KVR2WellDetector& slot = entry.AddDetector();
            slot.m_Name.Set(std::string(Detector(w, d)));
            // The blank control task is tested first, so it wins over the standard task, as it
            // does in the constructor and in WriteInputs.
            slot.m_Task.Set(std::string(w.ntc ? kTaskNTC : w.standard ? kTaskStandard : kTaskUnknown));
            slot.m_Quantity = w.quantity > 0 ? float(w.quantity) : 0.0f;
            slot.m_Use = 1;
        }
    }
    fm.ReplacePlateSetup(&setup);

    std::vector<KVR2Detector> detectors;
    for (int d = 0; d < DetectorCount(); ++d) {
        KVR2Detector k;
        k.m_Name = Detector(d);
        k.m_Reporter = Reporter(d);
        k.m_Quencher = "(none)";
        k.m_BaselineStart = 3;
        k.m_BaselineEnd = 15;
        // The baseline window, the thresholds and the automatic flags repeat what the constructor
        // puts into the settings; change both together, or the written file and the document in
        // memory are analysed differently.
        k.m_Threshold = d % 2 == 0 ? 0.2f : 0.3f;
        k.m_AutoBaseline = k.m_AutoThreshold = Automatic(d) ? 1 : 0;
        detectors.push_back(k);
    }
    fm.UpdateDetectorList(detectors.data(), static_cast<int>(detectors.size()));

    // Every well's pure dyes, as a run's calibration leaves them.
    const char* const dyes[] = {"FAM", "VIC", "ROX"};
    // One entry per dye and well, dye by dye: on 96 wells the entries of VIC (k = 1) start at 96.
    KVR2PureDye pureDye(static_cast<uint16_t>(3 * wells));
    std::memcpy(pureDye.m_Code, "PDYE", 4);
    for (int k = 0; k < 3; ++k)
        for (int w = 0; w < wells; ++w) {
            KVR2PureDyeEntry& entry = pureDye.m_Entries[size_t(k * wells + w)];
            entry.SetName(dyes[k]);
            entry.SetIdentifiers(static_cast<uint16_t>(k), 0, static_cast<uint16_t>(w));
            entry.SetValueCount(4);
            // The entry holds 32-bit words, so the float's bits are copied; a plain conversion
            // would store 3000 as an integer.
            for (size_t v = 0; v < 4; ++v)
                entry.m_Values[v] = std::bit_cast<uint32_t>(PureDye(dyes[k])[v]);
        }
    fm.ReplacePureDye(&pureDye);

    // The cycles, then the dissociation segment the melting readings came
    // from.
    CSHThermalProtocol profile;
    profile.stageCount = 1;
    profile.sampleVolume = 50;
    profile.z400Emulation = 0;
    TAGTCYCLE& stage = profile.stages[0];
    stage.cyclingFlag = 1;
    stage.repetitions = static_cast<uint16_t>(Cycles());
    stage.stepCount = 2;
    // Temperatures are in tenths of a degree: the 600 of the second step is the 60.0 that the
    // cycle readings carry below.
    stage.steps[0].temperature = 950;
    stage.steps[0].holdTime = 15;
    stage.steps[1].temperature = 600;
    stage.steps[1].holdTime = 60;
    profile.appendMelting = 1;
    profile.meltingStartTemp = 600;
    if (!profile.Transfer(true, &fm))
        return false;

    // Kept in the order of m_Wells, so that numbers[i] names the well whose readings are
    // m_Readings[f][i].
    std::vector<uint16_t> numbers;
    for (const E2EWell& w : m_Wells)
        numbers.push_back(static_cast<uint16_t>(w.well));
    fm.InitAcqDataWellNumberArray(numbers.data(), static_cast<uint16_t>(numbers.size()), kRawDataType);
    for (size_t f = 0; f < m_Readings.size(); ++f) {
        // Frames count from 0, so the first Cycles() frames are the cycles and frame Cycles() is
        // the first melting reading.
        const bool pcr = int(f) < Cycles();
        const double temperature = pcr ? 60.0 : MeltTemperature(int(f));
        for (size_t i = 0; i < m_Wells.size(); ++i) {
            KVR2WellRecord record{};
            record.header[0] = numbers[i];
            record.header[3] = static_cast<uint16_t>(std::lround(temperature * 10));
            record.header[4] = pcr ? 1 : 0;
            // The four filter readings go to values 24 to 27, the places SetDyeReading uses too;
            // the record's other values stay 0 from its initialisation.
            std::copy(m_Readings[f][i].begin(), m_Readings[f][i].end(), record.data + 24);
            if (!fm.SetAcqDataWellRecord(&record, int(f), numbers[i], kRawDataType))
                return false;
        }
    }
    // SaveToFile answers 0 on success.
    return fm.SaveToFile(path.c_str(), false) == 0;
}

// Writes what a quantification reference needs: the plate as set up, the Cts and the well count.
// The plate and the results come from the caller and must belong to this plate's run, as the rows
// follow m_Wells. Nothing is reported on failure: if setup.csv or cts.csv cannot be opened, the
// files after it are not written either.
void EndToEndPlate::WriteQuantificationRun(const std::string& folder, const TAGPLATE& plate,
                                           KVR2FileManager& results) const
{
    std::filesystem::create_directories(folder);
    const std::filesystem::path base(folder);
    {
        File f = Open(base / "setup.csv");
        if (!f)
            return;
        std::fprintf(f.get(), "well,slot,detector,task,quantity,sample,valid,input,omitted,status\n");
        for (const E2EWell& w : m_Wells) {
            // The plate's wells are indexed by the well number itself, without subtracting 1.
            const TAGWELL& record = plate.wells[size_t(w.well)];
            // The slots come from the analysed plate and not from DetectorCount, so the rows show
            // what the record really holds; a slot with an empty name is skipped.
            for (int s = 0; s < TAGWELL::kSlots; ++s)
                if (record.detectorName[s][0])
                    std::fprintf(f.get(), "%d,%d,%s,%s,%.9g,%s,%d,%.9g,%d,%d\n", w.well, s, record.detectorName[s],
                                 record.task[s].c_str(), record.quantity[s], record.sampleName, record.valid,
                                 w.quantity, record.omitted, record.ctStatus[s]);
        }
    }
    {
        File f = Open(base / "cts.csv");
        if (!f)
            return;
        CAnalysisSettingsMap* map = results.GetAnalysisSettingsMap(nullptr);
        std::fprintf(f.get(), "well,detector,ct,cycles\n");
        for (const E2EWell& w : m_Wells)
            for (int d = 0; d < DetectorCount(w); ++d) {
                IKXClippedMatrix* matrix = nullptr;
                results.GetReporterAt(matrix, w.well, true);
                CAnalysisSettings* s = results.GetAnalysisSettingsByDetector(map, Detector(w, d));
                // GetCt counts wells from 0, unlike GetReporterAt above. A detector without
                // settings is written as -999.1 and a well without a reporter matrix as -1 cycles,
                // so every planned detector still has its row.
                std::fprintf(f.get(), "%d,%s,%.9g,%d\n", w.well, Detector(w, d), s ? s->GetCt(w.well - 1) : -999.1f,
                             matrix ? matrix->GetCycleCount() : -1);
            }
    }
    if (File f = Open(base / "plate.csv"))
        std::fprintf(f.get(), "wells\n%d\n", plate.wellCount);
}

} // namespace kxtest
