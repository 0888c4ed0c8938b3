// The allelic discrimination analysis: the reading indices and pre-read
// correction rules on small matrices, the allele orientation, the bounds,
// and the known-cluster plate through the real engine (its values dumped
// for the numpy reference when ORVEX_ALLELIC_OUT names a folder).
#include "ADAnalysis.h"
#include "KVRAnalysisManager.h"
#include "PlateRead.h"
#include "RequestIds.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using aptest::Cluster;
using aptest::KnownClusters;
using aptest::PlateReadHost;
using aptest::PlateReadOptions;

// The owner the analysis sends as: a dispatcher that answers nothing.
class Owner : public CXDispatch {
public:
    CXErr DoCommand(CXDispatch*, int32_t, intptr_t, intptr_t) override { return CXErr(0); }
};

// One row of the table below. The rows fill the fields by position, so a new field has to go at
// the end or be added to each row.
struct Case {
    const char* name;
    int pre, post;      // the document's read flags
    int dataFlag;       // SH_CMD_GETDATAFLAG
    int postReadOnly;   // SH_CMD_ISPOSTREADONLY
    int argument;       // the analyse command's data
    // Rows of well 1's matrix (empty: no row); slot 1 of the well empty
    // when secondDetector is null.
    std::vector<float> fam, vic, rox;
    const char* secondDetector;
    // Expected IsAnalyzed. When it is false, or the second detector is null, x and y are compared
    // with the raw marker fields instead of the GetMarkerValues output.
    bool analysed;
    float x, y; // GetMarkerValues of "M1"
};

class AnalysisTable : public ::testing::TestWithParam<Case> {};

// Puts a matrix straight into the document, with no engine run, and checks the arithmetic of
// Analyze. In "Corrected" VIC gives 6/2 - 2/2 = 2 for x, and FAM gives 3/2 - 1/2 = 1 for y.
TEST_P(AnalysisTable, Values)
{
    const Case& c = GetParam();
    kxtest::TestDocument doc(96);
    PlateReadHost host(&doc.Manager(), 96);
    doc.Manager().SetPassiveReference("ROX");
    doc.Manager().SetPrePostFlags(c.pre, c.post);
    host.dataFlag = c.dataFlag;
    host.postReadOnly = c.postReadOnly;
    host.AddMarker("M1", "D1", "FAM", "D2", "VIC");
    // A null second detector becomes an empty name, so the marker is assigned with only one slot
    // filled.
    host.AssignMarker(1, 0, "M1", "D1", c.secondDetector ? c.secondDetector : "");
    std::vector<CString> dyes;
    std::vector<std::vector<float>> rows;
    // An empty row is left out altogether, so "NoPassiveRow" tests a missing dye and not a dye
    // that reads zero. Names and rows are pushed together to keep their indices equal.
    for (auto [dye, row] : {std::pair{"FAM", &c.fam}, {"VIC", &c.vic}, {"ROX", &c.rox}})
        if (!row->empty()) {
            dyes.emplace_back(dye);
            rows.push_back(*row);
        }
    ASSERT_TRUE(aptest::SetMatrix(doc.Manager(), 1, dyes, rows));

    Owner owner;
    CADAnalysis analysis(&owner, &host);
    // The answer is 0 in each case, even when there is no post-read to analyse. Success has to be
    // read from IsAnalyzed.
    EXPECT_EQ(0, analysis.Analyze(c.argument).GetID());
    EXPECT_EQ(c.analysed, analysis.IsAnalyzed());
    CADWellResult result;
    // The well's result can be fetched even when IsAnalyzed is false, as "PreOnly" shows; its
    // markers then hold no values.
    ASSERT_TRUE(analysis.GetWellResult(1, result));
    // A number no case expects, so that an output left unwritten can be told from one that was
    // set.
    float x = 12345, y = 12345;
    if (c.secondDetector && c.analysed) {
        ASSERT_TRUE(result.GetMarkerValues("M1", x, y));
    } else {
        EXPECT_FALSE(result.GetMarkerValues("M1", x, y)) << "an unprocessed slot keeps no marker name";
        EXPECT_EQ(12345, x) << "untouched";
        EXPECT_TRUE(result.markers[0].markerName.empty());
        x = result.markers[0].valueX;
        y = result.markers[0].valueY;
    }
    // A passive reading of zero means no division, decided per reading. In "PassiveZeroAtPre" VIC
    // gives 6/2 - 2 = 1 and FAM 3/2 - 1 = 0.5.
    EXPECT_FLOAT_EQ(c.x, x);
    EXPECT_FLOAT_EQ(c.y, y);
    // Analyze computes values only: the call stays undetermined even where both values are good.
    EXPECT_EQ(kADCallUndetermined, result.markers[0].call);
}

const float N = kADNoValue;

// Readings: pre-read first. FAM is allele Y, VIC allele X (VIC sorts later).
INSTANTIATE_TEST_SUITE_P(
    Reads, AnalysisTable,
    ::testing::Values(
        Case{"Corrected", 1, 1, 1, 0, 0, {1, 3}, {2, 6}, {2, 2}, "D2", true, 2.0f, 1.0f},
        Case{"PostReadOnlySetting", 1, 1, 1, 1, 0, {1, 3}, {2, 6}, {2, 2}, "D2", true, 3.0f, 1.5f},
        Case{"PostReadOnlyCommand", 1, 1, 1, 0, 1, {1, 3}, {2, 6}, {2, 2}, "D2", true, 3.0f, 1.5f},
        Case{"NoDataFlag", 1, 1, 0, 0, 0, {1, 3}, {2, 6}, {2, 2}, "D2", true, 3.0f, 1.5f},
        Case{"PostOnly", 0, 1, 1, 0, 0, {3}, {6}, {2}, "D2", true, 3.0f, 1.5f},
        Case{"PreOnly", 1, 0, 1, 0, 0, {3}, {6}, {2}, "D2", false, N, N},
        Case{"PassiveZeroAtPost", 0, 1, 1, 0, 0, {3}, {6}, {0}, "D2", true, 6.0f, 3.0f},
        Case{"PassiveZeroAtPre", 1, 1, 1, 0, 0, {1, 3}, {2, 6}, {0, 2}, "D2", true, 1.0f, 0.5f},
        Case{"NoPassiveRow", 0, 1, 1, 0, 0, {3}, {6}, {}, "D2", true, 6.0f, 3.0f},
        Case{"NoReporterRow", 0, 1, 1, 0, 0, {3}, {}, {2}, "D2", true, N, 1.5f},
        Case{"UnknownDetector", 0, 1, 1, 0, 0, {3}, {6}, {2}, "D9", true, 1.5f, N},
        Case{"EmptySecondSlot", 0, 1, 1, 0, 0, {3}, {6}, {2}, nullptr, true, N, N},
        // Both flags but one reading stored: no read past the row.
        Case{"OneReadingStored", 1, 1, 1, 0, 0, {3}, {6}, {2}, "D2", true, N, N},
        // Values that overflow single precision are no values.
        Case{"Overflow", 0, 1, 1, 0, 0, {3e38f}, {6}, {1e-10f}, "D2", true, 6e10f, N}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The same readings are tried with the detectors in both slot orders. VIC sorts after FAM, so x
// must be VIC's 5 and y FAM's 7 each time.
TEST(AnalysisOrientation, AlleleXIsTheLaterReporterInEitherOrder)
{
    for (bool vicFirst : {false, true}) {
        kxtest::TestDocument doc(96);
        PlateReadHost host(&doc.Manager(), 96);
        // With a single post-read and no passive row, neither subtraction nor division applies,
        // and the stored 7 and 5 come back unchanged.
        doc.Manager().SetPrePostFlags(0, 1);
        host.AddMarker("M1", "D1", "FAM", "D2", "VIC");
        host.AssignMarker(1, 0, "M1", vicFirst ? "D2" : "D1", vicFirst ? "D1" : "D2");
        ASSERT_TRUE(aptest::SetMatrix(doc.Manager(), 1, {"FAM", "VIC"}, {{7}, {5}}));
        Owner owner;
        CADAnalysis analysis(&owner, &host);
        analysis.Analyze(0);
        CADWellResult r;
        ASSERT_TRUE(analysis.GetWellResult(1, r));
        float x = 0, y = 0;
        ASSERT_TRUE(r.GetMarkerValues("M1", x, y));
        EXPECT_EQ(5.0f, x) << "x is the VIC value, vicFirst " << vicFirst;
        EXPECT_EQ(7.0f, y);
        EXPECT_FALSE(r.GetMarkerValues("m1", x, y)) << "marker names match case-sensitively";
    }
}

// Checks both ends of the 1-based well range: on a 96-well plate 1 and 96 are found, 0 and 97 are
// not.
TEST(AnalysisBounds, WellNumbersAndPlateSizes)
{
    struct Row {
        int plateSize, hostWells;
        int well;
        bool found;
    };
    for (const Row& row : {Row{96, 96, 0, false}, Row{96, 96, 1, true}, Row{96, 96, 96, true}, Row{96, 96, 97, false},
                           Row{384, 384, 384, true}, Row{384, 384, 385, false}}) {
        kxtest::TestDocument doc(row.plateSize);
        PlateReadHost host(&doc.Manager(), row.hostWells);
        doc.Manager().SetPrePostFlags(0, 1);
        Owner owner;
        CADAnalysis analysis(&owner, &host);
        CADWellResult r;
        EXPECT_FALSE(analysis.GetWellResult(1, r)) << "no results before Analyze";
        analysis.Analyze(0);
        // Marks the caller's record, so that the check below can show that a failed lookup leaves
        // it alone.
        r.markers[0].markerName = "untouched";
        EXPECT_EQ(row.found, analysis.GetWellResult(row.well, r)) << row.plateSize << " well " << row.well;
        if (!row.found) {
            EXPECT_EQ("untouched", r.markers[0].markerName);
        }
    }
}

// The wells asked of the host stop at the host's count, while the number of results follows the
// document's plate: 96 requests but 384 results.
TEST(AnalysisBounds, HostWithFewerWellsThanTheFile)
{
    kxtest::TestDocument doc(384);
    PlateReadHost host(&doc.Manager(), 96);
    doc.Manager().SetPrePostFlags(0, 1);
    host.AddMarker("M1", "D1", "FAM", "D2", "VIC");
    Owner owner;
    CADAnalysis analysis(&owner, &host);
    analysis.Analyze(0);
    for (const auto& call : host.CallsOf(SH_CMD_GETWELL))
        EXPECT_LE(call.param, 96);
    EXPECT_EQ(96, host.CountOf(SH_CMD_GETWELL));
    EXPECT_EQ(384, analysis.GetResultCount());
}

TEST(AnalysisBounds, NoFileManagerOrPlate)
{
    // A host with no file manager to give. Analyze must still answer 0 and leave no results
    // behind.
    PlateReadHost host(nullptr, 96);
    Owner owner;
    CADAnalysis analysis(&owner, &host);
    EXPECT_EQ(0, analysis.Analyze(0).GetID());
    EXPECT_FALSE(analysis.IsAnalyzed());
    CADWellResult r;
    EXPECT_FALSE(analysis.GetWellResult(1, r));
    // With neither owner nor host there is nobody to send to, and Analyze must still return 0.
    CADAnalysis hostless(nullptr, nullptr);
    EXPECT_EQ(0, hostless.Analyze(0).GetID());
}

TEST(AnalysisRequests, SendersAndOrder)
{
    kxtest::TestDocument doc(96);
    PlateReadHost host(&doc.Manager(), 96);
    doc.Manager().SetPrePostFlags(1, 1);
    Owner owner;
    CADAnalysis analysis(&owner, &host);
    // The constructor has already asked for the file manager. The log is cleared after this, so
    // that entry 0 below is the first request of Analyze itself.
    ASSERT_EQ(1, host.CountOf(SH_CMD_GETFILEMANAGER));
    host.ClearCalls();
    analysis.Analyze(0);
    ASSERT_GE(host.Calls().size(), 2u);
    // The two settings that decide on pre-read correction are asked for before anything else, in
    // this order.
    EXPECT_EQ(SH_CMD_GETDATAFLAG, host.Calls()[0].request);
    EXPECT_EQ(SH_CMD_ISPOSTREADONLY, host.Calls()[1].request);
    // The host must see the owner as the sender of each request, not the analysis object.
    for (const auto& call : host.Calls())
        EXPECT_EQ(&owner, call.sender) << call.request;
}

// ---------------------------------------------------------------- the plate

std::string OutputFolder(const char* name)
{
    // Unset and empty both give an empty folder name, which turns the dump off in the test below.
    const char* out = std::getenv("ORVEX_ALLELIC_OUT");
    if (!out || !*out)
        return {};
    return (std::filesystem::path(out) / name).string();
}

// The parameters are whether the plate has a pre-read and the host's post-read-only setting.
class KnownClusterPlate : public orvex::testing::TempRootTest,
                          public ::testing::WithParamInterface<std::tuple<bool, int>> {};

TEST_P(KnownClusterPlate, ValuesFallInTheirClusters)
{
    const auto [preRead, postReadOnly] = GetParam();
    PlateReadOptions options;
    options.preRead = preRead;
    KnownClusters plate(options);
    plate.Host().postReadOnly = postReadOnly;
    KVRAnalysisManager engine{&plate.Host()};
    // The engine has to run before Analyze, since it fills the matrices that the table test sets
    // by hand. A step that fails ends the test here.
    for (long answer : KnownClusters::RunEngine(engine))
        ASSERT_EQ(0, answer);
    Owner owner;
    CADAnalysis analysis(&owner, &plate.Host());
    analysis.Analyze(0);
    ASSERT_TRUE(analysis.IsAnalyzed());
    // Correction needs a stored pre-read and the setting switched off; either condition alone is
    // not enough.
    const bool corrected = preRead && !postReadOnly;
    // An index of -1 means no correction, even if a pre-read is stored. The post-read index
    // depends on the stored readings alone: 1 after a pre-read, otherwise 0.
    EXPECT_EQ(corrected ? 0 : -1, analysis.GetPreReadIndex());
    EXPECT_EQ(preRead ? 1 : 0, analysis.GetPostReadIndex());

    const std::string folder =
        OutputFolder(preRead ? (postReadOnly ? "pre_post_readonly" : "pre_post") : "post_only");
    std::FILE* dump = nullptr;
    if (!folder.empty()) {
        plate.WriteInputs(folder);
        dump = std::fopen((folder + "/values.csv").c_str(), "w");
        ASSERT_TRUE(dump);
        // The second line of the file is a flag, not a well. Whatever reads the file has to take
        // it apart from the data rows.
        std::fprintf(dump, "well,marker,x,y\ncorrected,%d\n", corrected ? 1 : 0);
    }
    for (const aptest::PlateReadWell& w : plate.Wells()) {
        CADWellResult r;
        ASSERT_TRUE(analysis.GetWellResult(w.well, r));
        for (const char* marker : {"M1", "M2"}) {
            float x = 1e9f, y = 1e9f;
            // A well need not carry both markers, and one it does not have is skipped.
            if (!r.GetMarkerValues(marker, x, y))
                continue;
            if (dump)
                std::fprintf(dump, "%d,%s,%.9g,%.9g\n", w.well, marker, x, y);
            double xmin, xmax, ymin, ymax;
            if (w.cluster == Cluster::Unread) {
                // An unread well still has its marker names, so the lookup succeeds and the
                // missing reading shows only in the values.
                EXPECT_EQ(kADNoValue, x) << w.well;
                EXPECT_EQ(kADNoValue, y) << w.well;
            } else if (KnownClusters::Box(w.cluster, corrected, xmin, xmax, ymin, ymax)) {
                EXPECT_TRUE(x >= xmin && x <= xmax && y >= ymin && y <= ymax)
                    << "well " << w.well << " " << aptest::ClusterName(w.cluster) << " " << marker << " (" << x
                    << ", " << y << ")";
            } else {
                double ex, ey;
                // Clusters for which Box gives no range are compared with values worked out for
                // the single well.
                ASSERT_TRUE(KnownClusters::Expected(w, corrected, ex, ey));
                // Without a passive dye the values are components: the
                // reading noise of a few counts stays in them.
                const double tolerance = w.cluster == Cluster::NoPassive ? 25.0 : 0.05;
                EXPECT_NEAR(ex, x, tolerance) << w.well;
                EXPECT_NEAR(ey, y, tolerance) << w.well;
            }
        }
    }
    if (dump)
        std::fclose(dump);
}

// Each of the three runs has its own dump folder. A fourth with no pre-read and the setting on
// would write over "post_only".
INSTANTIATE_TEST_SUITE_P(Reads, KnownClusterPlate,
                         ::testing::Values(std::tuple{true, 0}, std::tuple{true, 1}, std::tuple{false, 0}));

} // namespace
