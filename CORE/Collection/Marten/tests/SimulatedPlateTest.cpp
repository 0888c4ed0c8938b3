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

#include <cmath>
#include <cstring>
#include <algorithm>
#include <functional>
#include <map>
#include <string>

namespace {

using orvex::sim::WellHint;
using orvex::sim::WellRole;

// Plays the run document for PlateHints: the host handlers answer for detectors and markers by
// name, and Use fills the wells of a 96 well plate. The later tests feed the resulting hints to
// the plate model and look at its curves.
class SimulatedPlateHints : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The request passes the detector's name in param and the record to fill in data. An
        // unknown name leaves the record untouched and still answers 0, so the caller can tell it
        // only by the missing dyes.
        host.On(SH_CMD_GETDETECTORBYNAME, [this](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            const auto it = dyes.find(reinterpret_cast<const char*>(param));
            if (it != dyes.end()) {
                auto* probe = reinterpret_cast<TAGPROBE*>(data);
                probe->reporter = it->second.first;
                probe->quencher = it->second.second;
            }
            return CXErr(0);
        });
        // Only one marker is known, and it names its two detectors; their dyes are then found by
        // name in the table below.
        host.On(SH_CMD_GETWELLMARKER, [](CXDispatch*, int32_t, intptr_t param, intptr_t data) {
            if (std::strcmp(reinterpret_cast<const char*>(param), "SNP 1") == 0) {
                auto* marker = reinterpret_cast<TAGMARKER*>(data);
                marker->detector1 = "Allele X";
                marker->detector2 = "Allele Y";
            }
            return CXErr(0);
        });
    }
    // Wells are numbered from 1 here, while the hints and the model count from 0: Well(1) is
    // described by hints[0], Well(96) by hints[95].
    TAGWELL& Well(int n) { return plate.wells[size_t(n)]; }
    void Use(int n, int slot, const char* detector, const char* task, float quantity = kQuantityNotSet)
    {
        Well(n).SetDetector(slot, detector);
        Well(n).SetTask(slot, task);
        Well(n).quantity[slot] = quantity;
    }

    orvex::testing::RecordingHost host;
    // Detector name to reporter and quencher. A quencher of "(none)" comes out as -1 in the hint.
    std::map<std::string, std::pair<std::string, std::string>> dyes = {
        {"Probe", {"FAM", "TAMRA"}}, {"Green", {"SYBR", "(none)"}}, {"Control", {"VIC", "(none)"}},
        {"Allele X", {"VIC", "(none)"}}, {"Allele Y", {"FAM", "(none)"}}};
    TAGPLATE plate{96, "plate"};
};

TEST_F(SimulatedPlateHints, EachWellSaysWhatItHolds)
{
    // One well for each kind of content, from a standard with a quantity to one with a detector
    // but no task. Wells from 8 on stay unused and must be reported as empty.
    Use(1, 0, "Probe", kTaskStandard, 1e4f);
    Use(2, 0, "Probe", kTaskNTC);
    Use(3, 0, "Green", kTaskUnknown);
    Use(4, 0, "Probe", kTaskUnknown);
    Use(4, 1, "Control", kTaskIPC);
    Use(5, 0, "Probe", kTaskNTC);
    Use(5, 1, "Control", kTaskIPCPlus);
    Use(6, 0, "Allele X", kTaskUnknown);
    Use(6, 1, "Allele Y", kTaskUnknown);
    // The marker is set by its name alone; which detector is which allele has to be asked of the
    // host.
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
    // The number itself does not matter, only that it is not zero and that wells with the same
    // detector share it, since it is what ties them to one target.
    EXPECT_NE(standard.target, 0u);
    EXPECT_EQ(standard.target, ntc.target) << "one detector, one target";
    EXPECT_EQ(ntc.role, int(WellRole::NTC));
    EXPECT_EQ(sybr.reporter, orvex::sim::kSYBR);
    EXPECT_EQ(sybr.quencher, -1);
    EXPECT_NE(sybr.target, standard.target);
    EXPECT_EQ(sample.role, int(WellRole::Unknown));
    EXPECT_EQ(sample.reporter2, orvex::sim::kVIC);
    // An internal control that may amplify gives 0; the blocked one of the next well, an NTC whose
    // control is tasked IPC+, gives 1.
    EXPECT_EQ(sample.control, 0);
    EXPECT_EQ(blocked.role, int(WellRole::NTC));
    EXPECT_EQ(blocked.control, 1);
    // The marker's first detector is allele X.
    EXPECT_EQ(allelic.reporter2, orvex::sim::kVIC);
    // Allele X sits in slot 0, yet its VIC belongs in reporter2 and allele Y's FAM in reporter, so
    // the slot order must not be carried over as it stands.
    EXPECT_EQ(allelic.reporter, orvex::sim::kFAM);
    EXPECT_EQ(noTask.role, -1) << "no task: the plan's role";
    EXPECT_EQ(noTask.reporter, orvex::sim::kFAM);
    EXPECT_TRUE(empty.empty);
    EXPECT_TRUE(hints[95].empty);
}

TEST_F(SimulatedPlateHints, ThePassiveReferenceAsTheDocumentNamesIt)
{
    // One detector is enough, since the reference is the plate's and is given with the call, not
    // with the well.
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
    // The host answers 0 for this name too but fills in nothing, so the hint falls back to -1 and
    // no dye is made up.
    EXPECT_EQ(PlateHints(&host, plate, "ROX")[1].reporter, -1);
    // The assay codes are four characters long, which is why the plus/minus one ends in a blank.
    EXPECT_EQ(LayoutOfAssay("AllD"), orvex::sim::PlateLayout::Genotypes);
    EXPECT_EQ(LayoutOfAssay("+/- "), orvex::sim::PlateLayout::PlusMinus);
    EXPECT_EQ(LayoutOfAssay("AbsQ"), orvex::sim::PlateLayout::Quantification);
}

// The cycle at which a noise-free curve first crosses the plate's
// threshold, read at whole cycles and interpolated between them as the
// analysis does; 0 (Undetermined) when it never does in 40 cycles.
double CrossingCycle(const std::function<double(double)>& curve, double threshold)
{
    // Starts at 2 because each step looks back one cycle. With a threshold of 0.5, 0.3 at cycle 20
    // and 0.7 at 21 give 20 + 0.2 / 0.4 = 20.5. The divisor cannot be zero, as one value lies
    // below the threshold and the other does not.
    for (int c = 2; c <= 40; ++c)
        if (curve(c - 1) < threshold && curve(c) >= threshold)
            return c - 1 + (threshold - curve(c - 1)) / (curve(c) - curve(c - 1));
    // A curve that is above the threshold from cycle 1 on and never drops below it ends here as
    // well, so a 0 does not by itself prove a flat curve.
    return 0.0;
}

// A quantification plate of two detectors a well, its standards, samples in
// triplicate and NTCs: each detector set up where a template is comes up
// with a Ct of its own, replicates together, the NTCs flat.
TEST_F(SimulatedPlateHints, EveryDetectorOfADuplexWellAmplifiesAndReplicatesAgree)
{
    // The first detector is the same in each case; only the second one's role changes. It
    // amplifies in the NTCs just where their task is IPC+, that is, where a control template is
    // present without any sample.
    struct Case {
        const char* name;
        const char* secondDetector;
        const char* secondTask; // of the sample and standard wells
        const char* ntcSecondTask;
        bool ntcSecondUp;       // the NTCs' second detector amplifies
    } cases[] = {
        {"InternalControl", "Control", kTaskIPC, kTaskIPC, false},
        {"InternalControlInTheNTCsToo", "Control", kTaskIPC, kTaskIPCPlus, true},
        {"SecondTarget", "Control", kTaskUnknown, kTaskNTC, false},
        {"SecondTargetWithoutTasks", "Control", kTaskNone, kTaskNTC, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new plate for each case, so that no task or sample name is left from the one before.
        plate = TAGPLATE{96, "plate"};
        // A1-E1 standards 10^2..10^6; A2-H4 eight samples of three
        // replicates each (a row a sample); A6-C6 NTCs.
        for (int r = 0; r < 5; ++r) {
            // Twelve wells make a row, so r = 4 gives well 49, which is E1, with a quantity of
            // 10^6.
            const int n = r * 12 + 1;
            Use(n, 0, "Probe", kTaskStandard, float(std::pow(10.0, 2 + r)));
            Use(n, 1, c.secondDetector, c.secondTask);
        }
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 3; ++k) {
                // For r = 1 and k = 2 this is well 16, which is B4, the third replicate of sample
                // 2.
                const int n = r * 12 + 2 + k;
                Use(n, 0, "Probe", kTaskUnknown);
                Use(n, 1, c.secondDetector, c.secondTask);
                CopyBounded(Well(n).sampleName, ("Sample " + std::to_string(r + 1)).c_str());
            }
        for (int r = 0; r < 3; ++r) {
            const int n = r * 12 + 6;
            Use(n, 0, "Probe", kTaskNTC);
            Use(n, 1, c.secondDetector, c.ntcSecondTask);
        }
        // The seed is fixed, so the draws can be repeated and the limits below do not fail by
        // chance. The hints are taken after the plate has been filled.
        const orvex::sim::PlateModel model(96, 20260101u, orvex::sim::PlateLayout::Quantification,
                                           PlateHints(&host, plate, "ROX"));
        const double threshold = model.Threshold();
        // Takes the plate's well number, turns it into the model's index and returns the crossing
        // cycles of both reporters against the same threshold.
        const auto cts = [&](int n) {
            const int w = n - 1;
            return std::pair{
                CrossingCycle([&](double cycle) { return model.ReporterCurve(w, cycle, 60.0); }, threshold),
                CrossingCycle([&](double cycle) { return model.SecondReporterCurve(w, cycle, 60.0); }, threshold)};
        };
        for (int r = 0; r < 5; ++r) {
            const auto [first, second] = cts(r * 12 + 1);
            // Above 10 rules out two things at once: a curve that never crosses, which gives 0,
            // and one that rises implausibly early.
            EXPECT_GT(first, 10.0) << "standard " << r;
            EXPECT_GT(second, 10.0) << "standard " << r;
        }
        for (int r = 0; r < 8; ++r) {
            SCOPED_TRACE("sample " + std::to_string(r + 1));
            std::vector<double> firsts, seconds;
            for (int k = 0; k < 3; ++k) {
                const auto [first, second] = cts(r * 12 + 2 + k);
                EXPECT_GT(first, 10.0);
                EXPECT_GT(second, 10.0);
                firsts.push_back(first);
                seconds.push_back(second);
            }
            // Spread between the earliest and the latest of the three replicates, in cycles.
            EXPECT_LT(*std::max_element(firsts.begin(), firsts.end()) - *std::min_element(firsts.begin(), firsts.end()),
                      0.5);
            EXPECT_LT(*std::max_element(seconds.begin(), seconds.end()) -
                          *std::min_element(seconds.begin(), seconds.end()),
                      0.5);
        }
        for (int r = 0; r < 3; ++r) {
            const auto [first, second] = cts(r * 12 + 6);
            // An exact comparison is right here, because CrossingCycle returns a literal 0.0 when
            // nothing crosses.
            EXPECT_EQ(first, 0.0) << "NTC " << r;
            EXPECT_EQ(second > 0.0, c.ntcSecondUp) << "NTC " << r;
        }
    }
    // The samples are drawn apart: replicates agree because they are one
    // sample, not because every well is alike.
    const orvex::sim::PlateModel model(96, 20260101u, orvex::sim::PlateLayout::Quantification,
                                       PlateHints(&host, plate, "ROX"));
    // The plate is still the last case's. Index r * 12 + 1 is the first replicate of each sample,
    // A2 to H2, read as the model's own Ct and not from a curve.
    double lowest = 99, highest = 0;
    for (int r = 0; r < 8; ++r) {
        lowest = std::min(lowest, model.Well(r * 12 + 1).ct);
        highest = std::max(highest, model.Well(r * 12 + 1).ct);
    }
    // Four times the spread allowed within a sample, so the two limits cannot both be met by a
    // plate whose wells are all alike.
    EXPECT_GT(highest - lowest, 2.0);
}

} // namespace
