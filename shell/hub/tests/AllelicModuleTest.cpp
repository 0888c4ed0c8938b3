// The real Allelic module in a temporary install folder: offered for new
// documents, bound to a plate-read document by its assay, analysing it
// through the document's requests, and unmapped when the document goes.
#include "HubFixture.h"
#include "HubInternal.h"
#include "RequestIds.h"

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

} // namespace
