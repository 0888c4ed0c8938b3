// What the library's viewers share when their tab is shown or left: the
// plate grid beside them, a refill, and their window shown or hidden.
#include "ViewerFixture.h"

namespace {

using namespace qztest;

class ViewerActivationTest : public ViewerTest {};

TEST_F(ViewerActivationTest, ActivationShowsThePlateGridFillsAndShows)
{
    SetReadings(2, [](int, int) { return std::array<uint16_t, 4>{1, 2, 3, 4}; });
    using Maker = CXErr (IQZ::*)(const RECT&, CWnd*, IPanel**);
    struct Case {
        const char* what;
        Maker maker;
        int id;
        bool shownWithoutData;
    } cases[] = {{"multicomponent", &IQZ::CreateMCViewer, 2, false},
                 {"melting", &IQZ::CreateMeltingViewer, 6, true},
                 {"spectra", &IQZ::CreateSpectralViewer, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IPanel* panel = nullptr;
        // The makers are called through pointers to members of IQZ, so one loop body covers the
        // three viewers.
        ASSERT_EQ(((*qz).*c.maker)(CRect(0, 0, 600, 400), &parent, &panel).GetID(), 0);
        ASSERT_NE(panel, nullptr);
        EXPECT_FALSE(panel->IsWindowVisible()) << "made hidden";
        EXPECT_EQ(panel->SearchID(c.id), panel);
        // Forgets the requests that making the panel caused, so the counts below belong to
        // Activate and Deactivate alone.
        host.ClearCalls();
        EXPECT_EQ(panel->Activate(), c.shownWithoutData);
        const auto grid = host.CallsOf(SH_CMD_SHOWPLATEGRIDFIXED);
        ASSERT_EQ(grid.size(), 1u);
        EXPECT_EQ(grid[0].param, 3);
        EXPECT_EQ(grid[0].data, 150);
        EXPECT_EQ(grid[0].sender, qz.get());
        EXPECT_EQ(panel->IsWindowVisible() != 0, c.shownWithoutData);
        // The multicomponent viewer is still hidden here, so it is shown by hand; otherwise its
        // Deactivate would have nothing to hide and the last visibility check would pass emptily.
        panel->ShowWindow(SW_SHOW);
        panel->Deactivate();
        // Counted since ClearCalls, so it also proves that Activate asked for no hiding.
        EXPECT_EQ(host.CountOf(SH_CMD_HIDEPLATEGRID), 1);
        EXPECT_FALSE(panel->IsWindowVisible());
        panel->DestroyWindow();
    }
}

} // namespace
