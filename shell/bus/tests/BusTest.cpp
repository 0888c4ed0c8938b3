/*
 * Checks that a plain dispatcher leaves requests unanswered and that the host's request catalogue
 * stays consistent. The first test sends ids to a bare CXDispatch and reads its default instrument
 * info; the second compares the catalogue with IsHostRequest and fixes a few id values that a
 * renumbering would change.
 */
#include "CXDispatch.h"
#include "RequestIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>

namespace {

TEST(CXDispatch, BaseAnswersNotHandledAndCarriesDefaultInstrumentInfo)
{
    CXDispatch d;
    for (int32_t id : {0, 1, 4300, -2000}) {
        // Preset so that a write through the last argument would show, even when the return value
        // is still -1.
        int out = 123;
        EXPECT_EQ(d.DoCommand(&d, id, 0, reinterpret_cast<intptr_t>(&out)) == -1L, 1) << id;
        EXPECT_EQ(out, 123);
    }
    EXPECT_EQ(d.m_InstInfo.nType, -9999);
    EXPECT_EQ(d.m_InstInfo.nVersion, -9999);
    EXPECT_STREQ(d.m_InstInfo.szDescription, "default TAGINSTINFO description: Marten Instrument Plug-in");
    EXPECT_EQ(sizeof(TAGINSTINFO), 264u);
}

TEST(RequestIds, CatalogueOfTheHost)
{
    // A set drops duplicates, so a size below that of the array means that an id occurs twice.
    const std::set<int32_t> ids(std::begin(kHostRequestCatalogue), std::end(kHostRequestCatalogue));
    EXPECT_EQ(ids.size(), std::size(kHostRequestCatalogue)) << "an id is listed twice";
    EXPECT_EQ(ids.size(), 167u);
    for (int32_t id : kHostNoOpRequests)
        EXPECT_TRUE(IsHostRequest(id)) << id;
    struct Case {
        int32_t id;
        bool handled;
    } cases[] = {{SH_CMD_GETKX, true},          {SH_CMD_GETDC, true},       {SH_CMD_GETFILEMANAGER, true},
                 {SH_CMD_GETSTAGECOUNT, true},  {SH_CMD_GETSTUDYPLATES, true}, {4004, false},
                 {5909, false},                 {0, false},                  {5, false},
                 {4362, false},                 {AP_CMD_ANALYZE, false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsHostRequest(c.id), c.handled) << c.id;
    EXPECT_EQ(SH_CMD_GETWELLDYES, 4306);
    EXPECT_EQ(SH_CMD_GETMARKERBYNAME, 4056);
    EXPECT_EQ(SH_CMD_SETSAVED, 4294);
    EXPECT_EQ(AP_EVENT_ONCOMMAND, 4010);
    EXPECT_EQ(DC_CMD_READINGDONE, -2003);
}

} // namespace
