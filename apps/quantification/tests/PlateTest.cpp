// The quantification of whole runs: the standards plate analysed by the
// engine, then by the quantification analysis. Each run's setup, the
// engine's Cts, the wells' cycle counts and every result go to a folder
// (ORVEX_QUANT_OUT when set) where reference/quant_reference.py recomputes
// and compares them.
#include "EndToEndPlate.h"
#include "KVRAnalysisManager.h"
#include "QUAnalysis.h"
#include "QUInternal.h"
#include "QUResultsViewer.h"
#include "RequestIds.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

using kxtest::E2EOptions;
using kxtest::E2EWell;
using kxtest::EndToEndPlate;

namespace {

// Written through C stdio: numbers in the C locale, since nothing here
// calls setlocale.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Overwrites what an earlier run left. A failure is recorded with the path and comes back as a
// null File.
File Open(const std::filesystem::path& path)
{
    File f(std::fopen(path.c_str(), "w"));
    EXPECT_TRUE(f) << path;
    return f;
}

// An unset or empty variable means fallback: with ORVEX_QUANT_OUT=out, "quant96" gives
// out/quant96, otherwise it goes under the folder the caller passed.
std::string OutputFolder(const std::filesystem::path& fallback, const char* name)
{
    const char* out = std::getenv("ORVEX_QUANT_OUT");
    return ((out && *out ? std::filesystem::path(out) : fallback) / name).string();
}

// Each test calls Analyse, then CheckWhatTheRunWasMadeFor, then Write; the last two read
// m_Analysis, which is null until Analyse has filled it.
class StandardsPlate : public orvex::testing::TempRootTest {
protected:
    // The engine's five steps, then the quantification, as the application
    // runs them; 4289 answered as the document answers it.
    void Analyse(EndToEndPlate& run)
    {
        KVR2FileManager& manager = run.Document().Manager();
        // param points to a pointer to the detector name, and data to the slot for the answer. If
        // either is missing, the slot stays as it was and the reply is still 0.
        run.Host().On(SH_CMD_LOOKUPRESULTS, [&manager](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            const char* name = param ? *reinterpret_cast<const char* const*>(param) : nullptr;
            if (data && name)
                *reinterpret_cast<CAnalysisSettings**>(data) =
                    manager.GetAnalysisSettingsByDetector(manager.GetAnalysisSettingsMap(nullptr), name);
            return CXErr(0);
        });
        KVRAnalysisManager engine(&run.Host());
        // The engine has to finish first, because the quantification works from the Cts these
        // steps produce.
        EndToEndPlate::RunFive(engine);
        m_Analysis = std::make_unique<CQUAnalysis>(nullptr, &run.Host());
        ASSERT_EQ(0, m_Analysis->Analyze(0).GetID());
    }

    void Write(EndToEndPlate& run, const std::string& folder);
    void CheckWhatTheRunWasMadeFor(EndToEndPlate& run);

    std::unique_ptr<CQUAnalysis> m_Analysis;
};

void StandardsPlate::Write(EndToEndPlate& run, const std::string& folder)
{
    const TAGPLATE& plate = run.Host().plate;
    // Goes first, since the files below are opened in the same folder and nothing else in this
    // function creates it.
    run.WriteQuantificationRun(folder, plate, run.Document().Manager());
    {
        // The results export as the Report tab writes it.
        CQUInternal app(&run.Host(), nullptr);
        // The viewer is built on app, so app gets an analysis of its own, run again on the same
        // host; m_Analysis was built without an app.
        app.m_pAnalysis = new CQUAnalysis(&app, &run.Host());
        ASSERT_EQ(0, app.m_pAnalysis->Analyze(0).GetID());
        CQUResultsViewer viewer(&app, &run.Host());
        std::ofstream out(std::filesystem::path(folder) / "export.csv", std::ios::binary);
        viewer.WriteResults(out);
    }
    CStringList names;
    m_Analysis->GetStandardCurveNames(names);
    {
        File f = Open(std::filesystem::path(folder) / "curves.csv");
        File p = Open(std::filesystem::path(folder) / "points.csv");
        std::fprintf(f.get(), "detector,slope,intercept,r,count\n");
        std::fprintf(p.get(), "detector,well,quantity,ct\n");
        for (const CString& name : names) {
            TAGSTANDARDCURVE curve;
            ASSERT_TRUE(m_Analysis->GetStandardCurve(name.c_str(), curve));
            // Nine significant digits bring a float back exactly; the doubles in groups.csv need
            // 17.
            std::fprintf(f.get(), "%s,%.9g,%.9g,%.9g,%d\n", curve.name, curve.slope, curve.intercept, curve.r,
                         curve.count);
            // wells, quantities and cts run in parallel, and their first count entries are the
            // curve's points.
            for (int i = 0; i < curve.count; ++i)
                std::fprintf(p.get(), "%s,%d,%.9g,%.9g\n", curve.name, curve.wells[size_t(i)],
                             curve.quantities[size_t(i)], curve.cts[size_t(i)]);
        }
    }
    {
        File q = Open(std::filesystem::path(folder) / "quantities.csv");
        File g = Open(std::filesystem::path(folder) / "groups.csv");
        std::fprintf(q.get(), "well,detector,quantity\n");
        std::fprintf(g.get(), "sample,detector,task,ctcount,meanct,sdct,quantitycount,meanquantity,sdquantity\n");
        std::set<CString> keys;
        for (const E2EWell& w : run.Wells()) {
            const TAGWELL& record = plate.wells[size_t(w.well)];
            for (int s = 0; s < TAGWELL::kSlots; ++s) {
                if (!record.detectorName[s][0])
                    continue;
                std::fprintf(q.get(), "%d,%s,%.9g\n", w.well, record.detectorName[s],
                             m_Analysis->GetQuantity(w.well, record, record.detectorName[s]));
                const CString key = CQUAnalysis::ReplicateKey(record.sampleName, record.detectorName[s], record.task[s]);
                int ctCount = 0, quantityCount = 0;
                double meanCt, sdCt, meanQuantity, sdQuantity;
                // Replicate wells share a key, so a group is written at its first well only. The
                // insert comes before the query, so a group without statistics is not asked for
                // again.
                if (!keys.insert(key).second ||
                    !m_Analysis->GetReplicateStats(key, ctCount, meanCt, sdCt, quantityCount, meanQuantity, sdQuantity))
                    continue;
                std::fprintf(g.get(), "%s,%s,%s,%d,%.17g,%.17g,%d,%.17g,%.17g\n", record.sampleName,
                             record.detectorName[s], record.task[s].c_str(), ctCount, meanCt, sdCt, quantityCount,
                             meanQuantity, sdQuantity);
            }
        }
    }
}

// What can be said without the reference, of each detector pair's block.
void StandardsPlate::CheckWhatTheRunWasMadeFor(EndToEndPlate& run)
{
    EXPECT_TRUE(m_Analysis->HasStandards());
    EXPECT_TRUE(m_Analysis->HasMeltingData());
    const TAGPLATE& plate = run.Host().plate;
    // Detectors come in pairs, FAM at the even index and VIC after it: with four, block 0 has 0
    // and 1 and block 1 has 2 and 3.
    for (int block = 0; block < run.DetectorCount() / 2; ++block) {
        const char* fam = EndToEndPlate::Detector(2 * block);
        const char* vic = EndToEndPlate::Detector(2 * block + 1);
        SCOPED_TRACE(fam);
        TAGSTANDARDCURVE curve;
        ASSERT_TRUE(m_Analysis->GetStandardCurve(fam, curve));
        // Perfect doubling gives a slope of -1/log10(2), about -3.32 cycles per tenfold quantity.
        // The bounds let the growth per cycle run from about 1.90, which is 10^(1/3.6), to 2.10,
        // which is 10^(1/3.1).
        EXPECT_GT(curve.slope, -3.6f);
        EXPECT_LT(curve.slope, -3.1f);
        EXPECT_GT(curve.r * curve.r, 0.99f);
        // Every standard but the omitted one (the block's eighth well).
        EXPECT_EQ(17, curve.count);
        // Points into run.Wells(), and first[18] below indexes on from it, so a block's wells must
        // lie next to each other there.
        const E2EWell* first = nullptr;
        for (const E2EWell& w : run.Wells())
            if (w.block == block && !first)
                first = &w;
        ASSERT_NE(nullptr, first);
        EXPECT_EQ(kNoQuantity, curve.GetPointQuantity(first->well + 7));
        // The VIC detectors have no standards.
        EXPECT_FALSE(m_Analysis->GetStandardCurve(vic, curve));

        int unknowns = 0;
        for (const E2EWell& w : run.Wells()) {
            if (w.block != block)
                continue;
            SCOPED_TRACE("well " + std::to_string(w.well));
            const TAGWELL& record = plate.wells[size_t(w.well)];
            const float q = m_Analysis->GetQuantity(w.well, record, fam);
            if (w.standard) {
                // A standard answers with the quantity it was given, compared exactly, and an
                // omitted one with none.
                EXPECT_EQ(w.omitted ? kNoQuantity : float(w.quantity), q);
            } else if (w.ntc || w.blank || w.noise > 10) {
                EXPECT_EQ(kNoQuantity, q);
            } else {
                ++unknowns;
                // A quarter either way: a given 1000 accepts 750 to 1250.
                EXPECT_NEAR(w.quantity, q, 0.25 * w.quantity);
            }
            if (w.vic) {
                EXPECT_EQ(kNoQuantity, m_Analysis->GetQuantity(w.well, record, vic));
            }
        }
        // Catches unknowns that ended in another branch and so skipped the tolerance check. The
        // count is for one block, whatever the plate size.
        EXPECT_EQ(44, unknowns);

        // The first triplicate: two FAM values (the third well is noise),
        // and its VIC Cts without quantities.
        const double given = first[18].quantity;
        int n = 0, nq = 0;
        double mean, sd, meanQ, sdQ;
        // The key includes the detector, so on the four-detector plate the two blocks' groups of
        // the same sample name stay apart.
        ASSERT_TRUE(m_Analysis->GetReplicateStats(CQUAnalysis::ReplicateKey("Unknown 01", fam, kTaskUnknown), n,
                                                  mean, sd, nq, meanQ, sdQ));
        EXPECT_EQ(2, n);
        EXPECT_EQ(2, nq);
        EXPECT_NEAR(given, meanQ, 0.25 * given);
        ASSERT_TRUE(m_Analysis->GetReplicateStats(CQUAnalysis::ReplicateKey("Unknown 01", vic, kTaskUnknown), n,
                                                  mean, sd, nq, meanQ, sdQ));
        EXPECT_EQ(2, n);
        EXPECT_EQ(0, nq);
        // With no quantities in the group the call still succeeds, and the mean is -1 rather than
        // 0.
        EXPECT_EQ(-1.0, meanQ);
        ASSERT_TRUE(m_Analysis->GetReplicateStats(CQUAnalysis::ReplicateKey("NTC", fam, kTaskNTC), n, mean, sd, nq,
                                                  meanQ, sdQ));
        EXPECT_EQ(0, n);
        EXPECT_EQ(-1.0, mean);
    }
}

TEST_F(StandardsPlate, NinetySixWells)
{
    EndToEndPlate run(E2EOptions::QuantificationPlate(96));
    Analyse(run);
    CheckWhatTheRunWasMadeFor(run);
    // Reached even when the check has failed, so the files can still be compared.
    Write(run, OutputFolder(Base(), "quant96"));
}

TEST_F(StandardsPlate, ThreeHundredEightyFourWells)
{
    EndToEndPlate run(E2EOptions::QuantificationPlate(384));
    Analyse(run);
    CheckWhatTheRunWasMadeFor(run);
    Write(run, OutputFolder(Base(), "quant384"));
}

// Four detectors: FAM2 and VIC2 repeat the layout from well 193 on, so the
// plate has two standard curves and wells in rows past H.
TEST_F(StandardsPlate, ThreeHundredEightyFourWellsOfFourDetectors)
{
    EndToEndPlate run(E2EOptions::QuantificationPlate(384, 4));
    ASSERT_EQ(4, run.DetectorCount());
    // A block is 68 wells, so index 68 is the first well of the second one.
    ASSERT_EQ(193, run.Wells()[68].well);
    Analyse(run);
    CheckWhatTheRunWasMadeFor(run);
    CStringList names;
    m_Analysis->GetStandardCurveNames(names);
    // Only detectors with standards get a curve, which leaves the VIC ones out.
    EXPECT_EQ((CStringList{"FAM1", "FAM2"}), names);
    Write(run, OutputFolder(Base(), "quant384x4"));
}

} // namespace
