// The real Quantification module in a temporary install folder, found and
// bound by the hub as the program does it.
#include "HubFixture.h"
#include "HubInternal.h"

#include <algorithm>

using namespace hubtest;

namespace {

class QuantificationModuleTest : public HubTest {
protected:
    void SetUp() override
    {
        InstallInstrument("inst_806");
        fs::copy_file(QUANT_MODULE, Installed());
    }
    fs::path Installed() const { return AppFolder() / "Quantification.so"; }
};

TEST_F(QuantificationModuleTest, OfferedForNewDocuments)
{
    std::vector<std::pair<std::string, int>> offered;
    orvex::hub::ForEachApplicationModule(AppFolder().string(), [&](const CString& path, const TAGAPPINFO& info) {
        offered.emplace_back(fs::path(path).filename().string() + " " + info.szName, info.nType);
        return false;
    });
    ASSERT_EQ(1u, offered.size());
    EXPECT_EQ("Quantification.so Absolute Quantification", offered[0].first);
    EXPECT_EQ(1000, offered[0].second);
    EXPECT_FALSE(Mapped(Installed()));
}

TEST_F(QuantificationModuleTest, BindsAnAbsoluteQuantificationDocumentAndGoesWithIt)
{
    const fs::path path = MakeDoc("aq.kvr", DocShape{});
    CSHDoc* doc = Open(path);
    ASSERT_NE(nullptr, doc) << (Boxes().empty() ? std::string() : Boxes().front());
    ASSERT_NE(nullptr, doc->GetApplication());
    EXPECT_EQ(1000, doc->GetApplicationInfo().nType);
    EXPECT_STREQ("Absolute Quantification", doc->GetApplicationInfo().szName);
    EXPECT_TRUE(Mapped(Installed()));
    EXPECT_FALSE(doc->IsModified());
    delete doc;
    EXPECT_FALSE(Mapped(Installed()));
}

} // namespace
