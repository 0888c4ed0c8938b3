// The Allelic module as the program meets it: loaded with dlopen, driven
// through its two exports only.
#include "IAP.h"
#include "Menu.h"
#include "PlateRead.h"
#include "PlugInModule.h"
#include "RequestIds.h"
#include "TestSupport.h"
#include "Util.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>

namespace {

// The entry points are null when they couldn't be found, so the tests check them before calling
// and print dlerror.
const aptest::PlugInModule& Loaded() { return aptest::LoadedModule(ALLELIC_MODULE); }

TEST(Module, ExportsExactlyTheTwoEntryPoints)
{
    aptest::ExpectOnlyTheTwoEntryPoints(ALLELIC_MODULE);
}

TEST(Module, DescribesItself)
{
    ASSERT_NE(nullptr, Loaded().info) << dlerror();
    TAGAPPINFO info;
    // Filled with ones so that a zero found later must have been written by the module.
    std::memset(&info, 0xFF, sizeof info);
    ASSERT_EQ(0, Loaded().info(&info));
    EXPECT_EQ(1003, info.nType);
    EXPECT_EQ(0x0D13160B, info.nVersion);
    const char name[] = "Allelic Discrimination";
    // sizeof counts the closing zero, so this compares 23 bytes, and the next check looks at the
    // byte after them: the name field is cleared beyond its text.
    EXPECT_EQ(0, std::memcmp(info.szName, name, sizeof name));
    EXPECT_EQ(0, info.szName[sizeof name]);
    EXPECT_EQ(-1, Loaded().info(nullptr));
}

// Creates the application on a host for a 96-well document and destroys it after the test.
class ModuleApp : public orvex::testing::TempRootTest {
protected:
    ModuleApp() : host(&doc.Manager(), 96) {}
    void SetUp() override
    {
        ASSERT_NE(nullptr, Loaded().create) << dlerror();
        orvex::util::SetProgramPathForTesting(std::string(ALLELIC_TEST_BIN) + "/orvexk4q");
        app = Loaded().create(&host);
        ASSERT_NE(nullptr, app);
        ASSERT_EQ(0, app->CreateApplication().GetID());
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion stopped SetUp, and app may then still be null.
        if (app)
            app->DestroyApplication();
        orvex::util::SetProgramPathForTesting({});
    }
    // Must stand before host, which is built from this document's manager.
    kxtest::TestDocument doc{96};
    aptest::PlateReadHost host;
    IAP* app = nullptr;
};

TEST_F(ModuleApp, EventsAnswerZeroAndTheMenusPopUpByTheirRules)
{
    EXPECT_EQ((std::vector<std::string>{"Unknown", "NTC"}), host.tasks);
    std::vector<std::unique_ptr<CMenu>> menus;
    // The menu handle arrives as a number in param. Each is kept in a CMenu, in order of arrival,
    // so the test can go on using it after the command returns.
    const auto keep = [&menus](CXDispatch*, int32_t, intptr_t param, intptr_t) {
        menus.push_back(std::make_unique<CMenu>());
        menus.back()->Attach(reinterpret_cast<HMENU>(param));
        return CXErr(0);
    };
    host.On(SH_CMD_INSERTMENU, keep);
    host.On(SH_CMD_INSERTFILESUBMENU, keep);
    EXPECT_EQ(0, app->DoCommand(nullptr, AP_EVENT_ONACTIVATEVIEW, 0, 0).GetID());
    ASSERT_EQ(2u, menus.size());
    CMenu* display = menus[0]->GetSubMenu(3);
    ASSERT_NE(nullptr, display);
    CMenu file;
    file.CreatePopupMenu();
    // Detach hands the export menu over to file, so it has one owner and menus[1] is left empty.
    file.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(menus[1]->Detach()), "&Export");
    for (int plateInfo : {0, 1}) {
        // The host answers by writing an int through the data pointer. Both answers are tried on
        // the same menus, so the states must be worked out anew at each popup.
        host.On(SH_CMD_HASPLATEINFO, [plateInfo](CXDispatch*, int32_t, intptr_t, intptr_t data) {
            *reinterpret_cast<int*>(data) = plateInfo;
            return CXErr(0);
        });
        EXPECT_EQ(0, app->DoCommand(nullptr, AP_EVENT_ONINITMENUPOPUP, 0, reinterpret_cast<intptr_t>(menus[0].get()))
                         .GetID());
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(0u, display->GetMenuState(i, MF_BYPOSITION) & MF_CHECKED) << "never checked";
        app->DoCommand(nullptr, AP_EVENT_ONINITMENUPOPUP, 0, reinterpret_cast<intptr_t>(&file));
        CMenu* exports = file.GetSubMenu(0);
        ASSERT_NE(nullptr, exports);
        for (int i = 0; i < exports->GetMenuItemCount(); ++i) {
            const bool enabled = (exports->GetMenuState(i, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED)) == 0;
            // The first export item is enabled either way; the others depend on plate information.
            EXPECT_EQ(i == 0 || plateInfo != 0, enabled) << plateInfo << " " << i;
        }
    }
    for (int32_t id : {3999, 4001, 4003, 4009, 4012, 5901, 9000})
        EXPECT_EQ(0, app->DoCommand(nullptr, id, 0, 0).GetID()) << id;
}

} // namespace
