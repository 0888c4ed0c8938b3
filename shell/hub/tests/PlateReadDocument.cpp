/*
 * Turns a test builder's plate into a document on disk, and runs an opened document through its
 * application to the exported cells. KnownClustersDocument and PlusMinusDocument fill a ReadPlan,
 * WritePlateRead saves that plan as a file, and AnalyseExportAndClose takes a document already
 * opened. Readings and well numbers in a plan are matched by position alone, so both builders
 * leave unread wells out of the two lists alike. The checks are non-fatal gtest expectations, so a
 * function goes on after a failed one.
 */
#include "PlateReadDocument.h"

#include "CalibrationChunks.h"
#include "KVR2FileManager.h"
#include "CSHDoc.h"
#include "PlusMinus.h"
#include "Presenter.h"
#include "RequestIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <sstream>

namespace hubtest {

// WritePlate first makes the file with its setup; the file is then read back, given its run parts
// and saved over itself. An empty dye or well list, or a negative confidence, skips that step.
fs::path WritePlateRead(const fs::path& folder, const ReadPlan& plan)
{
    PlatePlan plate = plan.plate;
    plate.profile = false;
    plate.wellsWithData = 0;
    const fs::path path = WritePlate(folder, plate);

    KVR2FileManager fm;
    EXPECT_EQ(0, fm.ReadFromFile(path.c_str(), false)) << path;
    std::memcpy(fm.GetHeader().m_RunKind, "Read", 4);
    KVR2GlobalComplex global;
    global.SetPassiveReference(plate.passive);
    global.m_PreRead = plan.pre ? 1 : 0;
    global.m_PostRead = plan.post ? 1 : 0;
    fm.ReplaceGlobalComplexComp(&global);

    if (!plan.pureDyes.empty()) {
        // One entry for each dye in each well: three dyes on 96 wells give 288. The count has to
        // fit 16 bits.
        KVR2PureDye pureDye(static_cast<uint16_t>(plan.pureDyes.size() * static_cast<size_t>(plate.wells)));
        std::memcpy(pureDye.m_Code, "PDYE", 4);
        size_t n = 0;
        for (size_t d = 0; d < plan.pureDyes.size(); ++d)
            for (int w = 0; w < plate.wells; ++w, ++n) {
                // n runs on across both loops, so the entries are grouped by dye: on 96 wells the
                // second dye starts at entry 96. Wells count from 0 here.
                KVR2PureDyeEntry& entry = pureDye.m_Entries[n];
                entry.SetName(plan.pureDyes[d].first);
                entry.SetIdentifiers(static_cast<uint16_t>(d), 0, static_cast<uint16_t>(w));
                entry.SetValueCount(4);
                // The values are stored as the bits of the float, so 1.0f becomes 0x3F800000 and
                // not the integer 1.
                for (size_t k = 0; k < 4; ++k)
                    entry.m_Values[k] = std::bit_cast<uint32_t>(plan.pureDyes[d].second[k]);
            }
        fm.ReplacePureDye(&pureDye);
    }

    if (!plan.wells.empty()) {
        std::vector<uint16_t> wells(plan.wells.begin(), plan.wells.end());
        fm.InitAcqDataWellNumberArray(wells.data(), static_cast<uint16_t>(wells.size()), kRawDataType);
        // The index i serves both lists, so each frame needs a reading for every read well.
        for (size_t f = 0; f < plan.readings.size(); ++f)
            for (size_t i = 0; i < wells.size(); ++i) {
                KVR2WellRecord record{};
                record.header[0] = wells[i];
                record.header[4] = 1;
                record.data[0] = 600;
                for (size_t k = 0; k < 4; ++k)
                    record.data[24 + k] = plan.readings[f][i][k];
                fm.SetAcqDataWellRecord(&record, static_cast<int>(f), wells[i], kRawDataType);
            }
    }
    if (plan.confidence >= 0)
        fm.UpdateConfidencePercent(plan.confidence);
    EXPECT_EQ(0, fm.SaveToFile(path.c_str(), false)) << path;
    return path;
}

// Takes ownership of doc and deletes it, so the caller must not use it afterwards.
std::vector<std::vector<std::string>> AnalyseExportAndClose(CSHDoc* doc, orvex::RecordingPresenter& presenter,
                                                            const fs::path& path, bool preReadUsed)
{
    doc->m_nPlateReadSetting = preReadUsed ? 1 : 0;
    std::vector<std::vector<std::string>> lines;
    CWnd window;
    EXPECT_TRUE(window.Create(nullptr, CRect(0, 0, 800, 600), 0, false));
    IAP* app = doc->GetApplication();
    EXPECT_NE(nullptr, app);
    // A failed expectation does not return, so this guard prevents a call on null while the window
    // and document are still closed below.
    if (app) {
        EXPECT_EQ(0, app->DoCommand(nullptr, AP_EVENT_ONINITIALUPDATE, 0, reinterpret_cast<intptr_t>(&window)).GetID());
        EXPECT_EQ(0, app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, AP_CMD_ANALYZE, 0).GetID());
        // The answer is queued before the command, which asks for the file while it runs.
        presenter.ScriptFilePick({path.string()});
        EXPECT_EQ(0, app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, 4009, 0).GetID());
    }
    window.DestroyWindow();
    delete doc;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::string line;
    while (std::getline(in, line)) {
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << line;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, ','))
            fields.push_back(field);
        // Splitting drops an empty last field: "A1,FAM," yields two fields, and the third is added
        // here.
        if (!line.empty() && line.back() == ',')
            fields.emplace_back();
        lines.push_back(fields);
    }
    return lines;
}

namespace {

void AddPureDyes(ReadPlan& plan)
{
    // This order decides the dye index stored with each entry: FAM 0, VIC 1, ROX 2.
    for (const char* dye : {"FAM", "VIC", "ROX"})
        plan.pureDyes.emplace_back(dye, aptest::KnownClusters::PureDye(dye));
}

} // namespace

ReadPlan KnownClustersDocument(const aptest::KnownClusters& plate, const std::string& title)
{
    ReadPlan plan;
    plan.plate.title = title;
    plan.plate.assay = "AllD";
    plan.pre = plate.Options().preRead;
    plan.post = plate.Options().postRead;
    for (const char* dye : {"FAM", "VIC"})
        plan.plate.detectors.emplace_back(std::string("M1 ") + dye, dye, "(none)", "M1");
    plan.readings.assign(plate.Readings().size(), {});
    for (size_t i = 0; i < plate.Wells().size(); ++i) {
        const aptest::PlateReadWell& w = plate.Wells()[i];
        if (w.cluster == aptest::Cluster::NoPassive)
            continue;
        const char* task = w.cluster == aptest::Cluster::NTC ? "NTC" : "Unknown";
        WellPlan well;
        well.number = w.well;
        well.sample = w.sample;
        const std::string first = w.swapped ? "M1 VIC" : "M1 FAM", second = w.swapped ? "M1 FAM" : "M1 VIC";
        well.slotList = {{first, task}, {second, task}};
        plan.plate.setup.push_back(well);
        // An unread well stays in the setup but gets no reading, so later wells move up: if the
        // builder's first well is unread, its second becomes entry 0 of both wells and readings.
        if (w.cluster == aptest::Cluster::Unread)
            continue;
        plan.wells.push_back(w.well);
        for (size_t f = 0; f < plate.Readings().size(); ++f)
            plan.readings[f].push_back(plate.Readings()[f][i]);
    }
    AddPureDyes(plan);
    return plan;
}

ReadPlan PlusMinusDocument(const aptest::PlusMinusPlate& plate, const std::string& title)
{
    ReadPlan plan;
    plan.plate.title = title;
    plan.plate.assay = "+/- ";
    plan.confidence = std::stof(plate.Confidence());
    std::vector<std::string> detectors;
    for (size_t i = 0; i < plate.Wells().size(); ++i) {
        const aptest::PlusMinusWell& w = plate.Wells()[i];
        WellPlan well;
        well.number = w.well;
        well.sample = w.sample;
        well.omitted = w.omitted;
        for (const aptest::PlusMinusSlot& s : w.slot) {
            if (s.detector.empty())
                continue;
            well.slotList.push_back({s.detector, s.task});
            // A detector used in several wells is listed once, in the order of first use.
            if (std::find(detectors.begin(), detectors.end(), s.detector) == detectors.end())
                detectors.push_back(s.detector);
        }
        plan.plate.setup.push_back(well);
        if (w.unread)
            continue;
        plan.wells.push_back(w.well);
    }
    for (const std::string& d : detectors)
        plan.plate.detectors.emplace_back(d, aptest::PlusMinusPlate::Reporter(d));
    plan.readings.assign(plate.Readings().size(), {});
    // The same unread test in the same well order as above keeps each reading at the index of its
    // well number.
    for (size_t f = 0; f < plate.Readings().size(); ++f)
        for (size_t i = 0; i < plate.Wells().size(); ++i)
            if (!plate.Wells()[i].unread)
                plan.readings[f].push_back(plate.Readings()[f][i]);
    AddPureDyes(plan);
    return plan;
}

} // namespace hubtest
