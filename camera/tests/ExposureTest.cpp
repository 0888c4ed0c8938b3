// The exposure table and its switches, the dark keys, the automatic
// exposure search, the read-time estimates and the settings members.
#include "ScriptedManager.h"

#include <gtest/gtest.h>

using namespace cameratest;

namespace {

// Checks how exposure settings travel from the registry into the table in memory, the acquisitions
// and the result records. A test stages registry values, brings up a scripted manager, and
// replaces its value and saturation functions where the outcome depends on the image. The manager
// lists each acquisition in calls, so the tests can compare exactly which filters and times were
// taken. Table entries are numbered filter times three plus slot. The helper reads a switch back
// with the default 12345, so a missing value cannot pass for a stored 0.
DWORD ReadSwitch(const char* name) { return ReadRegistryDWORD(true, name, 12345, "ExposureTime"); }

} // namespace

TEST_F(ReadingTest, ExposureSlotsFromTheRegistryAndTheDarkKeys)
{
    // Both extra exposures are switched on so that slots 1 and 2 are taken too; otherwise only
    // slot 0 of each filter would be seen.
    SetSwitch("Extra Exposure 1", 1);
    SetSwitch("Extra Exposure 2", 1);
    SetExposure(0, 0, 100000);     // longer than the controller takes
    SetExposure(1, 0, 0);          // no frame
    SetExposure(2, 0, 0xFFFFFFFF); // negative: no frame
    SetExposure(3, 1, 750);
    auto manager = Up();
    ASSERT_EQ(manager->StartRun(""), 0);
    EXPECT_EQ(ReadOnce(*manager), 0u);
    // Filters 1 and 2 lose only slot 0, whose times are 0 and -1 when read as signed; their other
    // slots are still taken. The 100000 of filter 0 is cut to 65535, the largest 16-bit value.
    std::vector<Acquisition> expected = {{0, 65535, false}, {0, 1000, false}, {0, 500, false}, {1, 1000, false},
                                         {1, 500, false},   {2, 1000, false}, {2, 500, false}, {3, 2000, false},
                                         {3, 750, false},   {3, 500, false}};
    EXPECT_EQ(manager->calls, expected);
    const Record r = Results(*manager, 0);
    EXPECT_EQ(r[0], 65535u) << "the record claims what was taken";
    EXPECT_EQ(r[3], 0u);
    // The first twelve words hold the exposure times of four filters with three slots each, and
    // the intensities follow from word 12 in the same order. Word 12 + 3 is thus the intensity of
    // filter 1, slot 0, which had no frame.
    EXPECT_EQ(r[12 + 3], 0u);
    EXPECT_EQ(r[6], 0xFFFFFFFFu) << "the slot's time as the table holds it";
    EXPECT_EQ(r[12 + 6], 0u);
    // Each distinct time gets one key, in the order it is first met. Filters 1 and 2 add nothing
    // new, filter 3 adds 2000 and 750, and the rest of the 15 places stay 0.
    const std::vector<int> keys = {65535, 1000, 500, 2000, 750, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(manager->GetDarkKey(i), keys[size_t(i)]) << i;
    EXPECT_EQ(manager->GetExposureTime(0, 0), 100000) << "the registry value itself";
}

TEST_F(ReadingTest, ExposureSwitchesAndSnapshots)
{
    ScriptedManager manager(96);
    manager.SetExposureTimeOptions(4, false, true);
    EXPECT_EQ(ReadSwitch("OptionalFilterIndex"), 4u);
    EXPECT_EQ(ReadSwitch("Extra Exposure 1"), 0u);
    EXPECT_EQ(ReadSwitch("Extra Exposure 2"), 0u) << "the second only with the first";
    manager.SetExposureTimeOptions(3, true, true);
    EXPECT_TRUE(manager.IsExtraExposure1());
    EXPECT_TRUE(manager.IsExtraExposure2());
    EXPECT_EQ(manager.GetOptionalFilterIndex(), 3);

    EXPECT_EQ(manager.GetNumSnapshots(), 1);
    // Values out of range are dropped without being clamped: 64 leaves the count at 1 and does not
    // turn into 63.
    for (short n : {short(64), short(0), short(-3)}) {
        manager.SetNumSnapshotsService(n);
        EXPECT_EQ(manager.GetNumSnapshots(), 1) << n;
    }
    manager.SetNumSnapshotsService(63);
    EXPECT_EQ(manager.GetNumSnapshots(), 63);

    manager.SetExposureTime(2, 1, 1500);
    EXPECT_EQ(manager.GetExposureTime(2, 1), 1500);
    // The neighbouring slot keeps its default, so the setter wrote one slot and not the whole row.
    EXPECT_EQ(manager.GetExposureTime(2, 2), 500);
    EXPECT_EQ(manager.GetExposureTableEntry(7), 0) << "the table in memory waits for a reload";
}

// Runs the automatic search against a scripted saturation answer and checks the table it leaves.
// In modes 2 and 3 each further slot gets half the time before it, as in 2000, 1000, 500. A half
// below the minimum becomes 0: from 150 the next would be 75, so slots 1 and 2 stay empty. An
// unknown mode fills the first slot only, like mode 1.
TEST_F(ReadingTest, OptimizeExposureTable)
{
    struct Row {
        const char* name;
        DWORD maxExposure;
        bool saturateAlways;
        int mode;
        int first, second, third;
    };
    // The results are rounded down to a multiple of 25. A maximum of 5000 is first limited to
    // 4096, and 163 times 25 gives 4075.
    const std::vector<Row> rows = {
        {"never saturates", 2000, false, 1, 2000, 0, 0},
        {"ceiling 4096 rounds down", 5000, false, 1, 4075, 0, 0},
        {"max below the floor of 2000", 1000, false, 1, 2000, 0, 0},
        {"always saturates", 2000, true, 1, 150, 0, 0},
        {"mode 2", 2000, false, 2, 2000, 1000, 0},
        {"mode 3", 2000, false, 3, 2000, 1000, 500},
        {"mode 3 below the minimum", 2000, true, 3, 150, 0, 0},
        {"unknown mode", 2000, false, 9, 2000, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetMachineDWORD("Max Exposure", row.maxExposure);
        auto manager = Up();
        // Only index 40 reports saturation, which shows that a single saturated well is enough to
        // shorten the exposure for the whole filter.
        manager->saturated = [&](int, int, int w, int) { return row.saturateAlways && w == 40 ? 7.0 : 0.0; };
        manager->OptimizeExposureTable(row.mode);
        for (int f = 0; f < 5; ++f) {
            const bool read = f != 4;
            EXPECT_EQ(manager->GetExposureTableEntry(f * 3), read ? row.first : 0) << f;
            EXPECT_EQ(manager->GetExposureTableEntry(f * 3 + 1), read ? row.second : 0) << f;
            EXPECT_EQ(manager->GetExposureTableEntry(f * 3 + 2), read ? row.third : 0) << f;
        }
        for (const Acquisition& a : manager->calls)
            EXPECT_NE(a.filter, 4) << "filter 4 is not read";
        EXPECT_FALSE(Board().ShutterOpen());
    }
    // The search halves towards the floor and never takes its final value.
    SetMachineDWORD("Max Exposure", 2000);
    auto manager = Up();
    manager->saturated = [](int, int, int, int) { return 7.0; };
    manager->OptimizeExposureTable(1);
    std::vector<int> filter0;
    for (const Acquisition& a : manager->calls)
        if (a.filter == 0)
            filter0.push_back(a.exposure);
    // Each step is the mean of the last time and 100, without the fraction: (2000 + 100) / 2 =
    // 1050, then 575, 337 and 218. The next value, 159, ends the search without a frame and is
    // rounded down to the 150 seen in the table above.
    EXPECT_EQ(filter0, (std::vector<int>{2000, 1050, 575, 337, 218}));

    // The switch has to be set before the manager is constructed, because the manager reads its
    // simulation mode at that point.
    RegistrySetSimulationMode(true);
    ScriptedManager simulated(96);
    ASSERT_EQ(simulated.Initialize(), 0);
    simulated.OptimizeExposureTable(1);
    EXPECT_TRUE(simulated.calls.empty()) << "nothing when simulated";
}

TEST_F(ReadingTest, ReadTimeEstimates)
{
    struct Row {
        const char* name;
        DWORD blue;
        short frames;
        std::function<unsigned long(ScriptedManager&)> estimate;
        unsigned long expected;
    };
    // The estimates are pure arithmetic on times and frame counts. 530000 is (16 * (3000 + 2000 +
    // 1500) + 2000) * 5, where each term is the slot's time of 2000, 1000 or 500 plus 1000. Pure
    // dye uses the first slot alone: (16 * 3000 + 2000) * 5 = 250000. With the blue LED array the
    // slot times fall to 500, 250 and 125.
    const std::vector<Row> rows = {
        {"background", 0, 16, [](ScriptedManager& m) { return m.EstimateReadTime_Bkgd(); }, 530000},
        {"background, blue LED array", 1, 16, [](ScriptedManager& m) { return m.EstimateReadTime_Bkgd(); },
         (16 * 1500 + 16 * 1250 + 16 * 1125 + 2000) * 5},
        {"pure dye", 0, 16, [](ScriptedManager& m) { return m.EstimateReadTime_PureDye(); }, 250000},
        {"pure dye, blue LED array", 1, 2, [](ScriptedManager& m) { return m.EstimateReadTime_PureDye(); },
         (2 * 1500 + 2000) * 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetMachineDWORD("Blue LED Array Illumination", row.blue);
        auto manager = Up();
        ASSERT_EQ(manager->StartBackgroundRun("", row.frames), 0);
        EXPECT_EQ(row.estimate(*manager), row.expected);
        EXPECT_TRUE(manager->calls.empty());
        manager->EndRun();
    }
    ScriptedManager down(96);
    EXPECT_EQ(down.EstimateReadTime_Bkgd(), 0u) << "not initialised";

    // The PCR estimate is a timed pass that fills the intensities only.
    SetMachineDWORD("Blue LED Array Illumination", 0);
    auto manager = Up();
    ASSERT_EQ(manager->StartRun(""), 0);
    EXPECT_EQ(ReadOnce(*manager), 0u);
    // The first reading left real results behind. Clearing the calls and scripting new values
    // makes it visible which words the timed pass overwrites.
    manager->calls.clear();
    manager->value = [](int, int, int, int) { return 7.0; };
    manager->saturated = [](int, int, int, int) { return 9.0; };
    const auto before = m_clock.Elapsed();
    const unsigned long took = manager->EstimateReadTime_PCR();
    EXPECT_EQ(took, static_cast<unsigned long>((m_clock.Elapsed() - before).count()));
    // One acquisition for each of the four filters read, as the extra exposures are off here.
    EXPECT_EQ(manager->calls.size(), 4u);
    const Record r = Results(*manager, 3);
    EXPECT_EQ(r[0], 2000u) << "exposure words untouched";
    EXPECT_EQ(r[31], 0u) << "saturation bits untouched";
    EXPECT_EQ(r[12], 7u);
    // The estimate does not count as a reading, and the empty window log below shows that it
    // announces nothing either.
    EXPECT_EQ(manager->GetReadingNumber(), 1);
    EXPECT_TRUE(m_window.Take().empty());
}

TEST_F(ReadingTest, PollIntervalAndSettingsMembers)
{
    ScriptedManager manager(96);
    EXPECT_EQ(manager.GetZ500PollInterval(), 1000u);
    SetMachineDWORD("Poll Interval", 250);
    EXPECT_EQ(manager.GetZ500PollInterval(), 250u);
    RegistrySetSimulationMode(true);
    // The poll interval looks at the registry on each call, so the simulation switch takes effect
    // at once and replaces the stored 250. The manager's own simulation flag keeps the value from
    // its construction, as checked below.
    EXPECT_EQ(manager.GetZ500PollInterval(), 500u);
    CRegistryKey user;
    ASSERT_TRUE(user.Open(HKEY_CURRENT_USER, GetCompanyKey().c_str(), true, false));
    user.SetDWORD("SimulationMode Scalar", 10);
    EXPECT_EQ(manager.GetZ500PollInterval(), 0u);
    EXPECT_EQ(manager.GetSimulationScalar(), 10u);
    EXPECT_FALSE(manager.IsSimulationMode()) << "read at construction";

    struct Flag {
        const char* name;
        bool machine;
        std::function<bool()> get;
        std::function<void(bool)> set;
        bool onlyOne; // true only for a stored 1
    };
    ScriptedManager& m = manager;
    const std::vector<Flag> flags = {
        {"True Otsu ROI", true, [&] { return m.IsTrueOtsuROI(); }, [&](bool on) { m.SetTrueOtsuROI(on); }, false},
        {"TIFF Logging", false, [&] { return m.IsTiffLoggingEnabled(); }, [&](bool on) { m.EnableTiffLogging(on); },
         false},
        {"Raw Image CSV Logging", false, [&] { return m.IsRawImageCSVLoggingEnabled(); },
         [&](bool on) { m.EnableRawImageLoggingAsCSV(on, "unused"); }, false},
        {"Auto Exposure Logging", false, [&] { return m.IsAutoExposureLogging(); },
         [&](bool on) { m.EnableAutoExposureLogging(on); }, true},
        {"Exposure Splice", true, [&] { return m.IsExposureSpliceEnabled(); },
         [&](bool on) { m.EnableExposureSplice(on); }, true},
        {"BKGD Correct Run Data", true, [&] { return m.IsRunBkgdCorrectionEnabled(); },
         [&](bool on) { m.EnableBKGDCorrectRunData(on); }, true},
        {"Dark Update Every Cycle", true, [&] { return m.IsDarkNeededEveryCycle(); },
         [&](bool on) { m.SetDarkNeededEveryCycle(on); }, false},
    };
    for (const Flag& f : flags) {
        SCOPED_TRACE(f.name);
        EXPECT_FALSE(f.get());
        f.set(true);
        // The default 99 tells a stored value from a missing one.
        EXPECT_EQ(ReadRegistryDWORD(f.machine, f.name, 99), 1u);
        EXPECT_TRUE(f.get());
        // A stored 2 separates the two kinds of getter: some take any nonzero value as on, the
        // others accept exactly 1.
        WriteRegistryDWORD(f.machine, f.name, 2);
        EXPECT_EQ(f.get(), !f.onlyOne);
        f.set(false);
        EXPECT_FALSE(f.get());
    }
    m.EnableAutoExposureSelection(true);
    EXPECT_EQ(ReadRegistryDWORD(true, "Auto Exposure Selection", 99), 1u);
    EXPECT_EQ(m.GetROIStat(), 0);
    m.SetROIStat(2);
    EXPECT_EQ(m.GetROIStat(), 2);
    m.SetSimulationMode(false);
    EXPECT_EQ(ReadRegistryDWORD(false, "Simulation Mode", 99), 0u);
}
