// The real Allelic module in a temporary install folder: offered for new
// documents, bound to a plate-read document by its assay, analysing it
// through the document's requests, exporting the known-cluster plate's
// values, and unmapped when the document goes.
#include "HubFixture.h"
#include "HubInternal.h"
#include "PlateRead.h"
#include "PlateReadDocument.h"
#include "RequestIds.h"

#include <map>

using namespace hubtest;

namespace {

class AllelicModuleTest : public HubTest {
protected:
    void SetUp() override
    {
        InstallInstrument("inst_806");
        fs::copy_file(ALLELIC_MODULE, Installed());
    }
    fs::path Installed() const { return AppFolder() / "Allelic.so"; }
};

TEST_F(AllelicModuleTest, OfferedForNewDocuments)
{
    std::vector<std::pair<std::string, int>> offered;
    orvex::hub::ForEachApplicationModule(AppFolder().string(), [&](const CString& path, const TAGAPPINFO& info) {
        offered.emplace_back(fs::path(path).filename().string() + " " + info.szName, info.nType);
        return false;
    });
    ASSERT_EQ(1u, offered.size());
    EXPECT_EQ("Allelic.so Allelic Discrimination", offered[0].first);
    EXPECT_EQ(1003, offered[0].second);
}

TEST_F(AllelicModuleTest, BindsAPlateReadDocumentAndAnalysesIt)
{
    DocShape shape;
    shape.assay = "AllD";
    shape.run = "Read";
    shape.wellsWithData = 4;
    shape.frames = 2;
    shape.setupWells = 96;
    shape.pre = 1;
    shape.post = 1;
    const fs::path path = MakeDoc("ad.kvr", shape);
    // The document has no calibrated dyes and no detectors on its plate:
    // the opening says the one, the analysis the other.
    presenter.ScriptAnswer(IDOK);
    presenter.ScriptAnswer(IDOK);
    CSHDoc* doc = Open(path);
    ASSERT_NE(nullptr, doc) << (Boxes().empty() ? std::string() : Boxes().front());
    IAP* app = doc->GetApplication();
    ASSERT_NE(nullptr, app);
    EXPECT_EQ(1003, doc->GetApplicationInfo().nType);
    EXPECT_STREQ("Allelic Discrimination", doc->GetApplicationInfo().szName);
    EXPECT_TRUE(Mapped(Installed()));
    // The analyse command and the menus' events answer 0 on the real host.
    EXPECT_EQ(0, app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, AP_CMD_ANALYZE, 0).GetID());
    const std::vector<std::string> boxes = Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(std::string::npos, boxes.back().find("No detectors were found")) << boxes.back();
    EXPECT_EQ(0, app->DoCommand(nullptr, AP_EVENT_ONACTIVATEVIEW, 0, 0).GetID());
    EXPECT_EQ(0, app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, 4009, 0).GetID());
    delete doc;
    EXPECT_FALSE(Mapped(Installed()));
}

// The known-cluster plate as a document, with the post-read alone (Rn) and
// with the pre-read used (Delta Rn): the export's titles say which, every
// marker's pair of values falls in its cluster's box, an unread well has
// none.
TEST_F(AllelicModuleTest, ExportsTheKnownClusterValuesOfABuiltDocument)
{
    aptest::KnownClusters plate;
    for (bool preRead : {false, true}) {
        SCOPED_TRACE(preRead ? "pre-read used" : "post-read only");
        const std::string name = preRead ? "clusters-pre" : "clusters-post";
        const fs::path path = WritePlateRead(Home() / "docs", KnownClustersDocument(plate, name));
        CSHDoc* doc = Open(path);
        ASSERT_NE(nullptr, doc) << (Boxes().empty() ? std::string() : Boxes().front());
        EXPECT_EQ(1003, doc->GetApplicationInfo().nType);
        const auto lines = AnalyseExportAndClose(doc, presenter, Home() / (name + ".csv"), preRead);
        // The independent numpy model over the document as built and the
        // values exported from it.
        const auto reference = orvex::testing::RunCommand("/usr/bin/python3 '" ALLELIC_DOCUMENT_REFERENCE "' '" +
                                                          path.string() + "' '" + (Home() / (name + ".csv")).string() +
                                                          "' 2>&1");
        if (reference.status != 77) {
            EXPECT_EQ(0, reference.status) << reference.output;
            EXPECT_NE(std::string::npos, reference.output.find(" 0 problems")) << reference.output;
        }
        EXPECT_FALSE(Mapped(Installed()));
        EXPECT_TRUE(Boxes().empty()) << Boxes().front();
        ASSERT_FALSE(lines.empty());
        const std::string rn = preRead ? " Delta Rn" : " Rn";
        EXPECT_EQ((std::vector<std::string>{"Well", "Sample Name", "Marker", "Allele X", "Allele Y", "Allele X" + rn,
                                            "Allele Y" + rn, "Call"}),
                  lines[0]);
        std::map<std::pair<int, std::string>, std::pair<double, double>> values;
        for (size_t i = 1; i < lines.size(); ++i) {
            const auto& f = lines[i];
            ASSERT_EQ(8u, f.size()) << i;
            const int well = (f[0][0] - 'A') * 12 + std::stoi(f[0].substr(1));
            values[{well, f[2]}] = {std::stod(f[5]), std::stod(f[6])};
            EXPECT_EQ(f[2] + " VIC", f[3]) << i; // allele X: the dye name that sorts later
            EXPECT_EQ(f[2] + " FAM", f[4]) << i;
        }
        size_t expected = 0;
        for (const aptest::PlateReadWell& w : plate.Wells()) {
            if (w.cluster == aptest::Cluster::NoPassive)
                continue;
            ++expected;
            const auto it = values.find(std::make_pair(w.well, std::string("M1")));
            ASSERT_NE(values.end(), it) << w.well;
            const auto [x, y] = it->second;
            double x0, x1, y0, y1;
            if (w.cluster == aptest::Cluster::Unread) {
                EXPECT_EQ(-999.999, x) << w.well;
                EXPECT_EQ(-999.999, y) << w.well;
            } else if (aptest::KnownClusters::Box(w.cluster, preRead, x0, x1, y0, y1)) {
                EXPECT_TRUE(x >= x0 && x <= x1 && y >= y0 && y <= y1)
                    << "well " << w.well << " " << aptest::ClusterName(w.cluster) << " (" << x << ", " << y << ")";
            } else {
                double ex, ey;
                ASSERT_TRUE(aptest::KnownClusters::Expected(w, preRead, ex, ey));
                EXPECT_NEAR(ex, x, 0.05) << w.well;
                EXPECT_NEAR(ey, y, 0.05) << w.well;
            }
        }
        EXPECT_EQ(expected, values.size());
    }
}

} // namespace
