// What the simulated plate takes from a run document's plate: each well's
// detectors' dyes (asked of the host by name), its task and quantity, a
// marker's two alleles, the plus/minus control, the passive reference.
#include "SimulatedPlate.h"

#include "MarkerRecord.h"
#include "PlateRecord.h"
#include "ProbeRecord.h"
#include "RequestIds.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

using orvex::sim::WellHint;
using orvex::sim::WellRole;

class SimulatedPlateHints : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.On(SH_CMD_GETDETECTORBYNAME, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            const auto it = dyes.find(reinterpret_cast<const char*>(param));
            if (it != dyes.end()) {
                auto* probe = reinterpret_cast<TAGPROBE*>(data);
                probe->reporter = it->second.first;
                probe->quencher = it->second.second;
            }
            return CXErr(0);
        });
        host.On(SH_CMD_GETWELLMARKER, [](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            if (std::strcmp(reinterpret_cast<const char*>(param), "SNP 1") == 0) {
                auto* marker = reinterpret_cast<TAGMARKER*>(data);
                marker->detector1 = "Allele X";
                marker->detector2 = "Allele Y";
            }
            return CXErr(0);
        });
    }
    TAGWELL& Well(int n) { return plate.wells[size_t(n)]; }
    void Use(int n, int slot, const char* detector, const char* task, float quantity = kQuantityNotSet)
    {
        Well(n).SetDetector(slot, detector);
        Well(n).SetTask(slot, task);
        Well(n).quantity[slot] = quantity;
    }

    orvex::testing::RecordingHost host;
    std::map<std::string, std::pair<std::string, std::string>> dyes = {
        {"Probe", {"FAM", "TAMRA"}}, {"Green", {"SYBR", "(none)"}}, {"Control", {"VIC", "(none)"}},
        {"Allele X", {"VIC", "(none)"}}, {"Allele Y", {"FAM", "(none)"}}};
    TAGPLATE plate{96, "plate"};
};

TEST_F(SimulatedPlateHints, EachWellSaysWhatItHolds)
{
    Use(1, 0, "Probe", kTaskStandard, 1e4f);
    Use(2, 0, "Probe", kTaskNTC);
    Use(3, 0, "Green", kTaskUnknown);
    Use(4, 0, "Probe", kTaskUnknown);
    Use(4, 1, "Control", kTaskIPC);
    Use(5, 0, "Probe", kTaskNTC);
    Use(5, 1, "Control", kTaskIPCPlus);
    Use(6, 0, "Allele X", kTaskUnknown);
    Use(6, 1, "Allele Y", kTaskUnknown);
    CopyBounded(Well(6).markerName[0], "SNP 1");
    Use(7, 0, "Probe", kTaskNone);
    const std::vector<WellHint> hints = PlateHints(&host, plate, "ROX");
    ASSERT_EQ(hints.size(), 96u);
    const WellHint &standard = hints[0], &ntc = hints[1], &sybr = hints[2], &sample = hints[3], &blocked = hints[4],
                   &allelic = hints[5], &noTask = hints[6], &empty = hints[7];
    EXPECT_EQ(standard.role, int(WellRole::Standard));
    EXPECT_EQ(standard.quantity, 1e4);
    EXPECT_EQ(standard.reporter, orvex::sim::kFAM);
    EXPECT_EQ(standard.quencher, orvex::sim::kTAMRA);
    EXPECT_EQ(standard.reference, orvex::sim::kROX);
    EXPECT_NE(standard.target, 0u);
    EXPECT_EQ(standard.target, ntc.target) << "one detector, one target";
    EXPECT_EQ(ntc.role, int(WellRole::NTC));
    EXPECT_EQ(sybr.reporter, orvex::sim::kSYBR);
    EXPECT_EQ(sybr.quencher, -1);
    EXPECT_NE(sybr.target, standard.target);
    EXPECT_EQ(sample.role, int(WellRole::Unknown));
    EXPECT_EQ(sample.reporter2, orvex::sim::kVIC);
    EXPECT_EQ(sample.control, 0);
    EXPECT_EQ(blocked.role, int(WellRole::NTC));
    EXPECT_EQ(blocked.control, 1);
    // The marker's first detector is allele X.
    EXPECT_EQ(allelic.reporter2, orvex::sim::kVIC);
    EXPECT_EQ(allelic.reporter, orvex::sim::kFAM);
    EXPECT_EQ(noTask.role, -1) << "no task: the plan's role";
    EXPECT_EQ(noTask.reporter, orvex::sim::kFAM);
    EXPECT_TRUE(empty.empty);
    EXPECT_TRUE(hints[95].empty);
}

TEST_F(SimulatedPlateHints, ThePassiveReferenceAsTheDocumentNamesIt)
{
    Use(1, 0, "Probe", kTaskUnknown);
    struct Case {
        const char* passive;
        int reference;
    } cases[] = {{"ROX", orvex::sim::kROX}, {"", -2}, {"(none)", -1}, {"NED", orvex::sim::kNED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passive);
        EXPECT_EQ(PlateHints(&host, plate, c.passive)[0].reference, c.reference);
    }
    // A detector the document does not have gives no dye.
    Use(2, 0, "Nowhere", kTaskUnknown);
    EXPECT_EQ(PlateHints(&host, plate, "ROX")[1].reporter, -1);
    EXPECT_EQ(LayoutOfAssay("AllD"), orvex::sim::PlateLayout::Genotypes);
    EXPECT_EQ(LayoutOfAssay("+/- "), orvex::sim::PlateLayout::PlusMinus);
    EXPECT_EQ(LayoutOfAssay("AbsQ"), orvex::sim::PlateLayout::Quantification);
}

} // namespace
