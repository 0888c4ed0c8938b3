// The Quantification module as the program meets it: loaded with dlopen,
// driven through its two exports only.
#include "IAP.h"
#include "Menu.h"
#include "PlugInModule.h"
#include "QuantTestHost.h"
#include "RequestIds.h"
#include "TestSupport.h"
#include "Util.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The reference gives access to the module's two entry points. Callers assert info or create
// non-null before calling it and print dlerror() if not.
const aptest::PlugInModule& Loaded() { return aptest::LoadedModule(QUANT_MODULE); }

TEST(Module, ExportsExactlyTheTwoEntryPoints)
{
    aptest::ExpectOnlyTheTwoEntryPoints(QUANT_MODULE);
}

TEST(Module, DescribesItself)
{
    ASSERT_NE(nullptr, Loaded().info) << dlerror();
    TAGAPPINFO info;
    // The 0xFF fill tells a byte the module set to zero from one it never wrote, which the checks
    // below depend on.
    std::memset(&info, 0xFF, sizeof info);
    ASSERT_EQ(0, Loaded().info(&info));
    const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
    EXPECT_EQ(1000, info.nType);
    EXPECT_EQ(0x0D13160B, info.nVersion);
    const char name[] = "Absolute Quantification";
    EXPECT_EQ(0, std::memcmp(info.szName, name, sizeof name));
    // The name has 23 characters, so sizeof name is 24 and the memcmp covers bytes 0 to 23,
    // terminator included. One more zero follows at 24, and byte 25 must still hold the fill.
    EXPECT_EQ(0, info.szName[sizeof name]);
    EXPECT_EQ(0xFF, static_cast<unsigned char>(info.szName[sizeof name + 1]));
    EXPECT_EQ(0, info.nReserved);
    // These two bytes keep the fill while everything from 268 on is zero, so clearing the whole
    // struct first would fail here.
    EXPECT_EQ(0xFF, bytes[266]);
    EXPECT_EQ(0xFF, bytes[267]);
    for (size_t i = 268; i < sizeof info; ++i)
        ASSERT_EQ(0, bytes[i]) << i;
}

// Gives each test a started application on a test host that records the menus it is asked to
// insert.
class ModuleApp : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, Loaded().create) << dlerror();
        orvex::util::SetProgramPathForTesting(std::string(QUANT_TEST_BIN) + "/orvexk4q");
        // Serves both insert requests: param carries the menu handle and data the title. Entries
        // stay in arrival order, which the tests rely on: [0] is Analysis and [1] is Export.
        const auto keep = [this](CXDispatch*, int32_t request, intptr_t param, intptr_t data) {
            auto menu = std::make_unique<CMenu>();
            menu->Attach(reinterpret_cast<HMENU>(param));
            inserted.push_back({request, reinterpret_cast<const char*>(data), std::move(menu)});
            return CXErr(0);
        };
        host.On(SH_CMD_INSERTMENU, keep);
        host.On(SH_CMD_INSERTFILESUBMENU, keep);
        app = Loaded().create(&host);
        ASSERT_NE(nullptr, app);
        ASSERT_EQ(0, app->CreateApplication().GetID());
    }
    void TearDown() override
    {
        // app is still null if SetUp failed before create returned. It is released while host and
        // the kept menus are still alive, since members go only after TearDown.
        if (app)
            app->DestroyApplication();
        orvex::util::SetProgramPathForTesting({});
    }

    struct Inserted {
        int32_t request;
        std::string title;
        std::unique_ptr<CMenu> menu;
    };
    // Renders each item as its ID, a space and its label. A separator becomes "0 ", and a submenu
    // has no ID of its own, so its -1 prints as the unsigned 4294967295.
    static std::vector<std::string> Items(CMenu& menu)
    {
        std::vector<std::string> items;
        for (int i = 0; i < menu.GetMenuItemCount(); ++i)
            items.push_back(std::to_string(menu.GetMenuItemID(i)) + " " + menu.GetMenuString(UINT(i), MF_BYPOSITION));
        return items;
    }

    qutest::QuantHost host;
    IAP* app = nullptr;
    std::vector<Inserted> inserted;
};

TEST_F(ModuleApp, StartsAndInstallsItsMenus)
{
    EXPECT_EQ((std::vector<std::string>{"Unknown", "Standard", "NTC"}), host.tasks);
    app->DoCommand(nullptr, AP_EVENT_ONACTIVATEVIEW, 0, 0);
    ASSERT_EQ(2u, inserted.size());
    EXPECT_EQ(SH_CMD_INSERTMENU, inserted[0].request);
    EXPECT_EQ("&Analysis", inserted[0].title);
    EXPECT_EQ(SH_CMD_INSERTFILESUBMENU, inserted[1].request);
    EXPECT_EQ("&Export", inserted[1].title);
    EXPECT_EQ((std::vector<std::string>{"5900 &Analyze", "5903 A&nalysis Settings...", "0 ", "4294967295 &Display", "0 ",
                                        "4010 &Omit Well"}),
              Items(*inserted[0].menu));
    ASSERT_NE(nullptr, inserted[0].menu->GetSubMenu(3));
    EXPECT_EQ((std::vector<std::string>{"4007 &Quantity", "4008 Delta &Rn", "4009 &Ct"}),
              Items(*inserted[0].menu->GetSubMenu(3)));
    EXPECT_EQ((std::vector<std::string>{"4005 &Sample Setup...", "4006 &Calibration Data...", "0 ", "4013 S&pectra...",
                                        "4001 C&omponent...", "4002 &Delta Rn...", "4003 C&t...", "4004 D&issociation...",
                                        "0 ", "4012 &Results..."}),
              Items(*inserted[1].menu));
    EXPECT_EQ(1, host.CountOf(SH_CMD_SHOWWELLINSPECTOR));
}

// The pop-up rules on the library's own menus: the display mode's check,
// the exports after Sample Setup only with plate information, and the
// data flag refreshed when "&Analyze" shows.
TEST_F(ModuleApp, PopUpRules)
{
    app->DoCommand(nullptr, AP_EVENT_ONACTIVATEVIEW, 0, 0);
    ASSERT_EQ(2u, inserted.size());
    CMenu& analysis = *inserted[0].menu;
    CMenu file;
    file.CreatePopupMenu();
    file.AppendMenu(MF_STRING, 57601, "&Open...");
    // Detach takes the handle from the kept wrapper, so inserted[1].menu no longer refers to it.
    // Export lands at position 1.
    file.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(inserted[1].menu->Detach()), "&Export");
    for (int plateInfo : {0, 1})
        for (UINT mode : {4009u, 4007u, 4008u}) {
            host.hasPlateInfo = plateInfo;
            app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, mode, 0);
            // Drops the calls made by the mode command, so the count below belongs to the pop-up
            // alone.
            host.ClearCalls();
            app->DoCommand(nullptr, AP_EVENT_ONINITMENUPOPUP, 2, reinterpret_cast<intptr_t>(&analysis));
            EXPECT_EQ(1, host.CountOf(SH_CMD_SETDATAFLAG));
            CMenu* display = analysis.GetSubMenu(3);
            ASSERT_NE(nullptr, display);
            // Display's items 0 to 2 are commands 4007 to 4009, so mode 4009 must check item 2 and
            // leave 0 and 1 clear.
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(i == int(mode) - 4007, (display->GetMenuState(i, MF_BYPOSITION) & MF_CHECKED) != 0)
                    << mode << " " << i;

            host.ClearCalls();
            app->DoCommand(nullptr, AP_EVENT_ONINITMENUPOPUP, 0, reinterpret_cast<intptr_t>(&file));
            EXPECT_EQ(0, host.CountOf(SH_CMD_SETDATAFLAG));
            CMenu* exports = file.GetSubMenu(1);
            ASSERT_NE(nullptr, exports);
            // Item 0 is Sample Setup. Without plate information every other position must be
            // disabled, the separators at 2 and 8 included.
            for (int i = 0; i < exports->GetMenuItemCount(); ++i) {
                const bool enabled = (exports->GetMenuState(i, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED)) == 0;
                EXPECT_EQ(i == 0 || plateInfo != 0, enabled) << plateInfo << " " << i;
            }
        }
}

TEST_F(ModuleApp, UnknownEventsAndCommandsAnswerZeroAndShowNothing)
{
    orvex::testing::StrictPresenter presenter;
    host.ClearCalls();
    // 4001, 4003 and 4012 are commands of the Export menu, sent here as events: a command ID
    // counts only as the argument of AP_EVENT_ONCOMMAND.
    for (int32_t id : {3999, 4001, 4003, 4012, 5901, 9000})
        EXPECT_EQ(0, app->DoCommand(nullptr, id, 0, 0).GetID()) << id;
    // These do go through the command event, but none is the ID of a selectable item in the two
    // menus.
    for (UINT command : {4011u, 4999u, 6000u, 0u})
        EXPECT_EQ(0, app->DoCommand(nullptr, AP_EVENT_ONCOMMAND, command, 0).GetID()) << command;
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_TRUE(presenter.Calls().empty());
}

} // namespace
