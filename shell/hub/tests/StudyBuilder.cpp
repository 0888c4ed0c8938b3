/*
 * Builds plate and study files on disk through the same file manager classes that read them back,
 * and opens them as documents for the tests. WritePlate turns a plan into one saved plate;
 * WriteStudy calls it for each plan, reads the saved file back and embeds the result in a study.
 * WriteSystemCalibration fills the system folder separately, and LoadDocument opens a saved file
 * of either kind. Failures surface as gtest expectations, so these functions have to run inside a
 * test.
 */
#include "StudyBuilder.h"

#include "CalibrationChunks.h"
#include "CSHDoc.h"
#include "CSHThermalProtocol.h"
#include "PlateDirector.h"
#include "CalibrationFile.h"
#include "KVR2FileManager.h"
#include "PlateGeometry.h"
#include "RecordText.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace hubtest {

namespace {

// Starts from the defaults and overwrites the codes that tell one document from another. Code
// copies exactly four bytes without a terminator, so each string passed here needs at least four
// characters; the plate types carry a trailing space for that reason.
void Header(KVR2FileManager& fm, const char* assay, const char* status, int wells, const char* instrument = "Mart")
{
    KVR2HeaderData& h = fm.GetHeader();
    h.SetDefaults();
    Code(h.m_Magic, "KVR2");
    Code(h.m_AssayType, assay);
    Code(h.m_RunKind, "RtRn");
    Code(h.m_Instrument, instrument);
    Code(h.m_Status, status);
    Code(h.m_PlateType, wells == 384 ? "p3C " : "p9C ");
    int rows = 0;
    int columns = 0;
    GetPlateGeometry(wells, rows, columns);
    h.m_Rows = static_cast<uint16_t>(rows);
    h.m_Cols = static_cast<uint16_t>(columns);
}

KVR2Detector Record(const DetectorPlan& d)
{
    KVR2Detector k;
    k.m_Name = d.name;
    k.m_Reporter = d.reporter;
    k.m_Quencher = d.quencher;
    k.m_Locus = d.locus;
    return k;
}

} // namespace

// Fills the file manager section by section and saves once at the end. It returns a path, so it
// can use only EXPECT checks: a failed save is reported but the path still comes back.
fs::path WritePlate(const fs::path& folder, const PlatePlan& plate)
{
    KVR2FileManager fm;
    Header(fm, plate.assay, plate.status, plate.wells, plate.instrument);
    KVR2GlobalComplex global;
    global.SetPassiveReference(plate.passive);
    fm.ReplaceGlobalComplexComp(&global);

    int rows = 0;
    int columns = 0;
    GetPlateGeometry(plate.wells, rows, columns);
    KVR2PlateSetup setup;
    setup.SetWellCount(plate.wells);
    // Wells are numbered row by row. With the 12 columns of a 96 well plate, index 13 becomes row
    // 1, column 1.
    for (int i = 0; i < plate.wells; ++i) {
        setup.Well(i).m_Row = static_cast<uint16_t>(i / columns);
        setup.Well(i).m_Column = static_cast<uint16_t>(i % columns);
    }
    for (const WellPlan& w : plate.setup) {
        // Plans count wells from 1 and the setup from 0, so number has to lie in 1..wells. Wells
        // the plan does not name keep only their position.
        KVR2WellSetup& entry = setup.Well(w.number - 1);
        entry.m_SampleName.Set(w.sample);
        entry.m_Flag = w.omitted ? 0 : 1;
        for (const SlotPlan& s : w.slotList) {
            KVR2WellDetector& d = entry.AddDetector();
            d.m_Name.Set(s.detector);
            d.m_Task.Set(s.task);
            d.m_Use = s.used ? 1 : 0;
        }
    }
    fm.ReplacePlateSetup(&setup);

    std::vector<KVR2Detector> detectors;
    for (const DetectorPlan& d : plate.detectors)
        detectors.push_back(Record(d));
    if (!detectors.empty())
        fm.UpdateDetectorList(detectors.data(), static_cast<int>(detectors.size()));

    if (!plate.calibratedDyes.empty()) {
        KVR2PureDye pureDye(static_cast<uint16_t>(plate.calibratedDyes.size()));
        std::memcpy(pureDye.m_Code, "PDYE", 4);
        for (size_t i = 0; i < plate.calibratedDyes.size(); ++i) {
            KVR2PureDyeEntry& entry = pureDye.m_Entries[i];
            entry.SetName(plate.calibratedDyes[i]);
            entry.SetIdentifiers(static_cast<uint16_t>(i), 0, 0);
            entry.SetValueCount(4);
            // The values are floats stored as their bit patterns in 32-bit fields. With
            // calibration 2 the second dye (i = 1) gets 4.0, 4.25, 4.5 and 4.75. With calibration
            // 0 the loop does not run, and the entry has its name and value count but no values
            // from here.
            for (size_t k = 0; k < 4 && plate.calibration != 0; ++k)
                entry.m_Values[k] = std::bit_cast<uint32_t>(plate.calibration * float(i + 1) + 0.25f * float(k));
        }
        fm.ReplacePureDye(&pureDye);
    }
    if (plate.calibration != 0 && plate.wellsWithData > 0) {
        KVR2BGC background(static_cast<uint16_t>(plate.wellsWithData));
        std::memcpy(background.m_Code, "BKGD", 4);
        // One entry per well, its index counted from 0, unlike the raw data below, which counts
        // from 1.
        for (int w = 0; w < plate.wellsWithData; ++w) {
            KVR2BGCEntry& entry = background.m_Entries[size_t(w)];
            entry.SetName("BKGD");
            entry.SetIdentifiers(0, 0, 189, static_cast<uint16_t>(w));
            entry.SetValueCount(8);
            for (size_t k = 0; k < 4; ++k) {
                // Offsets fill the first four values and slopes the last four. With calibration 2,
                // well index 3 and filter 1, the offset is 20 + 3 + 1 = 24 and the slope 2 + 0.5 =
                // 2.5.
                entry.m_Values[k] = std::bit_cast<uint32_t>(10 * plate.calibration + float(w) + float(k));
                entry.m_Values[4 + k] = std::bit_cast<uint32_t>(plate.calibration + 0.5f * float(k));
            }
        }
        fm.ReplaceBackground(&background);
    }

    if (plate.profile) {
        CSHThermalProtocol profile;
        profile.stageCount = 1;
        profile.sampleVolume = static_cast<uint16_t>(plate.volume);
        profile.z400Emulation = plate.z400 ? 1 : 0;
        TAGTCYCLE& stage = profile.stages[0];
        stage.cyclingFlag = 1;
        stage.repetitions = 40;
        stage.stepCount = 2;
        // Temperatures are in tenths of a degree: 950 is 95.0 C.
        stage.steps[0].temperature = 950;
        stage.steps[0].holdTime = static_cast<uint16_t>(plate.hold);
        stage.steps[0].ramp = static_cast<uint16_t>(plate.ramp);
        stage.steps[1].temperature = 600;
        stage.steps[1].holdTime = 60;
        EXPECT_TRUE(profile.Transfer(true, &fm));
    }
    if (plate.wellsWithData > 0) {
        std::vector<uint16_t> wells;
        for (int w = 1; w <= plate.wellsWithData; ++w)
            wells.push_back(static_cast<uint16_t>(w));
        // The well list is registered before any record is set. Readings and melting readings
        // share one frame sequence, the melting ones following on.
        fm.InitAcqDataWellNumberArray(wells.data(), static_cast<uint16_t>(wells.size()), kRawDataType);
        for (int f = 0; f < plate.frames + plate.meltingFrames; ++f)
            for (uint16_t w : wells) {
                KVR2WellRecord record{};
                record.header[0] = w;
                // Word 4 separates the two kinds of frame: 1 for the first plate.frames readings,
                // 0 for the melting readings after them.
                record.header[4] = f < plate.frames ? 1 : 0;
                // Well 3, frame 2, filter 1 gives 321 in the filter words below, and this word is
                // 102. The digits stay apart only for frames 0 to 9: well 1 at frame 10 gives 200,
                // the same as well 2 at frame 0.
                record.data[0] = static_cast<uint16_t>(100 + f);
                // Filters D..A: well, reading and filter in one number.
                for (int k = 0; k < 4; ++k)
                    record.data[24 + k] = static_cast<uint16_t>(w * 100 + f * 10 + k);
                fm.SetAcqDataWellRecord(&record, f, w, kRawDataType);
            }
    }

    fs::create_directories(folder);
    const fs::path path = folder / (plate.title + plate.extension);
    EXPECT_EQ(0, fm.SaveToFile(path.c_str(), false)) << path;
    return path;
}

void WriteStudy(const fs::path& path, const std::vector<PlatePlan>& plates)
{
    KVR2FileManager study;
    Header(study, "RQSt", "DONE", plates.empty() ? 96 : plates.front().wells);
    KVR2GlobalComplex global;
    global.SetPassiveReference(plates.empty() ? std::string("ROX") : plates.front().passive);
    study.ReplaceGlobalComplexComp(&global);
    study.InitMultiplate();
    std::vector<KVR2Detector> all;
    // The ASSERT checks leave this function at once, so after a failure no study file is saved and
    // the caller goes on without one.
    for (const PlatePlan& plan : plates) {
        const fs::path file = WritePlate(path.parent_path() / "plates", plan);
        KVR2FileManager plate;
        ASSERT_EQ(0, plate.ReadFromFile(file.c_str(), false)) << file;
        ASSERT_TRUE(study.AddRQPlate(&plate, "12/15/2026 10:00:00"));
        // Comparing addresses picks out the first plan even when two plans are equal. Its thermal
        // profile is read from the plate and written to the study; the profiles of later plates
        // stay in their own plates.
        if (&plan == &plates.front() && plan.profile) {
            CSHThermalProtocol profile;
            ASSERT_TRUE(profile.Transfer(false, &plate));
            ASSERT_TRUE(profile.Transfer(true, &study));
        }
        for (const DetectorPlan& d : plan.detectors) {
            bool known = false;
            // Names are compared without regard to case, so "beta" on a later plate adds nothing
            // once "Beta" is known.
            for (const KVR2Detector& k : all)
                known = known || AnsiEqualNoCase(k.m_Name, d.name);
            if (!known)
                all.push_back(Record(d));
        }
    }
    if (!all.empty())
        study.UpdateDetectorList(all.data(), static_cast<int>(all.size()));
    fs::create_directories(path.parent_path());
    ASSERT_EQ(0, study.SaveToFile(path.c_str(), false)) << path;
}

void WriteSystemCalibration(const std::vector<std::string>& dyes, int wells)
{
    CString folder;
    ASSERT_TRUE(GetSystemFolder(11, folder, true));
    // One buffer of 1.0 per well serves for all eight background arrays.
    std::vector<float> zero(static_cast<size_t>(wells), 1.0f);
    ASSERT_TRUE(SaveBackgroundCalibration(folder, wells, zero.data(), zero.data(), zero.data(), zero.data(),
                                          zero.data(), zero.data(), zero.data(), zero.data()));
    CDyeList records;
    // One record per dye and well: two dyes on 96 wells make 192 records, each with the values 1,
    // 2, 3 and 4. Without dyes only the background is saved.
    for (const std::string& name : dyes)
        for (int w = 0; w < wells; ++w) {
            auto entry = std::make_unique<CDyeListEntry>();
            entry->m_Name = name;
            entry->m_Index = w;
            for (int v = 0; v < 4; ++v)
                entry->m_Values[v] = 1.0f + v;
            records.push_back(std::move(entry));
        }
    if (!records.empty()) {
        ASSERT_TRUE(SavePureDyeCalibration(folder, records));
    }
}

std::unique_ptr<CSHDoc> LoadDocument(const fs::path& path, IAP* application)
{
    auto doc = std::make_unique<CSHDoc>();
    EXPECT_EQ(0, doc->GetFileManager()->ReadFromFile(path.c_str(), false)) << path;
    PlateDirector& director = *doc->GetPlateDirector();
    // The director is emptied before it takes over the file's contents. The modified flag is
    // cleared after the load.
    director.Reset();
    EXPECT_TRUE(director.ExchangeWithDocument(false, doc.get(), doc->GetFileManager()));
    doc->SetModifiedFlag(FALSE);
    // Bound last, so nothing is sent through this pointer while the document loads. The document
    // holds a plain pointer, so the application has to outlive it.
    doc->m_pApplication = application;
    return doc;
}

} // namespace hubtest
