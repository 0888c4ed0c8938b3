// Readings on the simulated instrument with a manager whose slot 4 gives
// scripted per-well values: exposures per filter, the filters read, the
// record words, saturation, fast mode, aborts, the end of a run, results
// and the run files.
#include "ScriptedManager.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>

using namespace std::chrono_literals;
using cameratest::MessageLog;
namespace fs = std::filesystem;

using namespace cameratest;

// Drives whole readings on a manager whose frames come from test callbacks, and checks what was
// acquired, recorded and reported. The callbacks value, saturated and beforeCall act during a
// reading, calls logs the acquisitions, and ReadOnce gives 0 for a completed reading or 1 for one
// that was aborted or failed. A record has 32 words: exposure times in 0 to 11, values in 12 to 23
// and saturation bits in 31, with slot = 3 * filter place + exposure index. StartRun clears what
// the previous run gathered, so it comes before a run's first reading.
TEST_F(ReadingTest, ExposuresPerFilterOverTheSwitchesAndRunTypes)
{
    struct Row {
        const char* name;
        DWORD extra1, extra2, blue;
        int runType;
        short frames;
        std::vector<int> exposures; // per filter, in index order
        int framesPerSlot;
    };
    // Background reads three times per filter even with both switches off, and the blue LED array
    // divides them by four: 2000, 1000 and 500 become 500, 250 and 125. Pure dye reads the first
    // time alone even with both switches on. The 4 passed to the plate read does not add frames to
    // a slot.
    const std::vector<Row> rows = {
        {"neither switch", 0, 0, 0, RT_REALTIME, 0, {2000}, 1},
        {"extra 1 only", 1, 0, 0, RT_REALTIME, 0, {2000, 1000}, 1},
        {"extra 2 only", 0, 1, 0, RT_REALTIME, 0, {2000, 1000}, 1},
        {"both", 1, 1, 0, RT_REALTIME, 0, {2000, 1000, 500}, 1},
        {"plate read", 1, 0, 0, RT_PLATEREAD, 4, {2000, 1000}, 1},
        {"background, whatever the switches", 0, 0, 0, RT_BACKGROUND, 2, {2000, 1000, 500}, 2},
        {"background, blue LED array", 0, 0, 1, RT_BACKGROUND, 1, {500, 250, 125}, 1},
        {"pure dye", 1, 1, 0, RT_PUREDYE, 3, {2000}, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Settings are written before Up, and each row gets a new manager, so that one row's
        // exposure times cannot carry over into the next.
        SetSwitch("Extra Exposure 1", row.extra1);
        SetSwitch("Extra Exposure 2", row.extra2);
        cameratest::SetMachineDWORD("Blue LED Array Illumination", row.blue);
        auto manager = Up();
        switch (row.runType) {
        case RT_REALTIME: ASSERT_EQ(manager->StartRun(""), 0); break;
        case RT_PLATEREAD: ASSERT_EQ(manager->StartPlateReadRun("", row.frames, -1), 0); break;
        case RT_BACKGROUND: ASSERT_EQ(manager->StartBackgroundRun("", row.frames), 0); break;
        case RT_PUREDYE: ASSERT_EQ(manager->StartPureDyeRun("", row.frames), 0); break;
        }
        EXPECT_EQ(ReadOnce(*manager), 0u);
        std::vector<Acquisition> expected;
        // The nesting is the acquisition order: all frames of one exposure, then the next
        // exposure, then the next filter. The background row with 2 frames gives 4 * 3 * 2 = 24
        // entries.
        for (int f = 0; f < 4; ++f)
            for (int e : row.exposures)
                for (int i = 0; i < row.framesPerSlot; ++i)
                    expected.push_back({f, e, false});
        EXPECT_EQ(manager->calls, expected);
        const Record r = Results(*manager, 7);
        for (int s = 0; s < 12; ++s) {
            const size_t e = size_t(s % 3);
            const bool read = e < row.exposures.size();
            EXPECT_EQ(r[size_t(s)], read ? unsigned(row.exposures[e]) : 0u) << "slot " << s;
            // Well 7 reads 1000 * (filter + 1) + 7, so slot 4 (filter 1, exposure index 1) holds
            // 2007. The same figure with 2 or 3 frames per slot shows an average and not a sum.
            EXPECT_EQ(r[size_t(12 + s)], read ? 1000u * unsigned(s / 3 + 1) + 7 : 0u) << "slot " << s;
        }
        EXPECT_EQ(manager->EndRun(), 0);
    }
}

TEST_F(ReadingTest, FiltersReadFollowTheOptionalFilterIndex)
{
    struct Row {
        DWORD optional;
        std::vector<int> filters;
    };
    // Values 3 and 4 choose the fourth filter. With 7 or 0xFFFFFFFF the reading still succeeds,
    // but with three filters, and the fourth place stays 0.
    for (const Row& row : std::vector<Row>{{3, {0, 1, 2, 3}}, {4, {0, 1, 2, 4}}, {7, {0, 1, 2}}, {0xFFFFFFFF, {0, 1, 2}}}) {
        SCOPED_TRACE(int(row.optional));
        SetSwitch("OptionalFilterIndex", row.optional);
        auto manager = Up();
        ASSERT_EQ(manager->StartRun(""), 0);
        EXPECT_EQ(ReadOnce(*manager), 0u);
        std::vector<int> filters;
        for (const Acquisition& a : manager->calls)
            filters.push_back(a.filter);
        EXPECT_EQ(filters, row.filters);
        const Record r = Results(*manager, 0);
        // The fourth filter read takes the fourth place; filter 0's words
        // stay its own.
        EXPECT_EQ(r[0], 2000u);
        EXPECT_EQ(r[12], 1000u);
        const bool fourth = row.filters.size() == 4;
        EXPECT_EQ(r[9], fourth ? 2000u : 0u);
        // The place is fixed but the value tells which filter was read: filter 4 gives 1000 * 5 =
        // 5000 in word 21, filter 3 gives 4000.
        EXPECT_EQ(r[21], fourth ? 1000u * unsigned(row.filters.back() + 1) : 0u);
        // Entry 12 is 4 * 3, the table position of filter 4, in contrast to the record, where that
        // filter uses place 3.
        EXPECT_EQ(manager->GetExposureTableEntry(12), 2000) << "the table keeps the position";
    }
}

TEST_F(ReadingTest, RecordWordsAverageClipAndSubtractTheDark)
{
    cameratest::SetMachineDWORD("DarkSubtractionUsed", 1);
    cameratest::SetMachineDWORD("Snapshots", 2);
    auto manager = Up();
    // Frames 0 and 1 of each slot differ by one; well 1 is negative, well 2
    // below its dark value, well 3 a fraction above.
    manager->value = [](int f, int, int w, int call) {
        switch (w) {
        case 1: return -50.0;
        case 2: return 90.0;
        case 3: return 100.25 + call % 2;
        default: return 500.0 * (f + 1) + w + (call % 2);
        }
    };
    ASSERT_EQ(manager->StartRun(""), 0);
    EXPECT_EQ(manager->_getDarkLUTIndex(2000), 0);
    // No dark row belongs to 750 ms, and -9999 says so; 0 could not, as it is a valid row index.
    EXPECT_EQ(manager->_getDarkLUTIndex(750), -9999);
    // The first reading reads "Snapshots"; the dark rows stay 0 until
    // collected, so nothing is subtracted yet.
    EXPECT_EQ(ReadOnce(*manager), 0u);
    // The two frames average to (500 + 501) / 2 = 500.5, stored as 500: the fraction is cut off,
    // not rounded.
    EXPECT_EQ(Results(*manager, 0)[12], 500u);
    manager->calls.clear();
    // A dark row for filter 0's 2000 ms: the sum of 2 frames of 50 per well.
    auto scripted = manager->value;
    // The callback is swapped for a flat 50 while the dark frames are taken and put back
    // afterwards, so the next reading sees the same wells as the first.
    manager->value = [](int, int, int, int) { return 50.0; };
    EXPECT_TRUE(manager->_asyncDarkHelper(0, 0));
    EXPECT_FALSE(manager->_asyncDarkHelper(1, 0)) << "one row per exposure time";
    EXPECT_EQ(manager->calls, (std::vector<Acquisition>{{0, 2000, true}, {0, 2000, true}}));
    manager->calls.clear();
    manager->value = scripted;

    EXPECT_EQ(ReadOnce(*manager), 0u);
    EXPECT_EQ(manager->calls.size(), 8u) << "two frames for each of four slots";
    const Record w0 = Results(*manager, 0), w1 = Results(*manager, 1), w2 = Results(*manager, 2),
                 w3 = Results(*manager, 3), w5 = Results(*manager, 5);
    EXPECT_EQ(w0[12], 500u - 100u) << "(500 + 501) / 2 less the dark 100, truncated";
    EXPECT_EQ(w5[12], 505u - 100u);
    EXPECT_EQ(w5[15], 1005u - 100u) << "every filter's 2000 ms shares the dark row";
    EXPECT_EQ(w1[12], 0u);
    EXPECT_EQ(w2[12], 0u) << "not above the dark";
    EXPECT_EQ(w3[12], 0u) << "100.75 - 100 truncates to 0";
    EXPECT_EQ(w3[15], 0u);
    for (size_t i = 24; i < 32; ++i)
        EXPECT_EQ(w0[i], 0u) << i;
    // Well 95 averages (595 + 596) / 2 = 595.5, kept as 595. With the dark 100 taken off it would
    // be 495, so the maximum is taken before the subtraction.
    EXPECT_EQ(manager->GetSlotMaxIntensity(0), 500 + 95) << "the largest averaged value of the slot";
}

TEST_F(ReadingTest, SaturationBitsStayForTheRunAndClearAtTheNextStart)
{
    SetSwitch("Extra Exposure 1", 1);
    auto manager = Up();
    // Reading 1: well 5 saturates in slot 1 (filter 0, 1000 ms); well 6 has
    // exactly 6 saturated pixels in slot 3.
    int reading = 0;
    // Gives the number of saturated pixels. A bit needs more than 6 of them, so 7 sets it and 6
    // does not. The reading variable is changed between readings, after ReadOnce has returned.
    manager->saturated = [&](int f, int e, int w, int) {
        if (reading != 0)
            return 0.0;
        if (w == 5 && f == 0 && e == 1000)
            return 7.0;
        if (w == 6 && f == 1 && e == 2000)
            return 6.0;
        return 0.0;
    };
    ASSERT_EQ(manager->StartRun(""), 0);
    EXPECT_EQ(ReadOnce(*manager), 0u);
    EXPECT_EQ(Results(*manager, 5)[31], 1u << 1);
    EXPECT_EQ(Results(*manager, 6)[31], 0u);
    // From here on no pixel saturates, so a bit still set must come from the first reading.
    reading = 1;
    EXPECT_EQ(ReadOnce(*manager), 0u);
    EXPECT_EQ(Results(*manager, 5)[31], 1u << 1) << "kept for the run";
    EXPECT_EQ(manager->GetReadingNumber(), 2);
    ASSERT_EQ(manager->StartRun(""), 0);
    EXPECT_EQ(Results(*manager, 5)[31], 0u);
    EXPECT_EQ(manager->GetReadingNumber(), 0);
}

TEST_F(ReadingTest, FastModeTakesOneFrameAndLeavesTheShutterOpen)
{
    struct Row {
        DWORD snapshots;
        bool fast;
        size_t frames;
        bool shutterOpen;
    };
    // Snapshots is held between 1 and 63: 0 gives one frame and 100 gives 63, or 4 * 63 = 252 for
    // the four filters. Fast mode takes a single frame even with 3 set.
    for (const Row& row : std::vector<Row>{{3, false, 3, false}, {3, true, 1, true}, {0, false, 1, false}, {100, false, 63, false}}) {
        SCOPED_TRACE(testing::Message() << row.snapshots << (row.fast ? " fast" : ""));
        cameratest::SetMachineDWORD("Snapshots", row.snapshots);
        auto manager = Up();
        ASSERT_EQ(manager->StartRun(""), 0);
        EXPECT_EQ(ReadOnce(*manager, row.fast), 0u);
        EXPECT_EQ(manager->calls.size(), 4 * row.frames);
        EXPECT_EQ(Board().ShutterOpen(), row.shutterOpen);
        EXPECT_EQ(Board().Wheel(), 0) << "the wheel goes home";
        EXPECT_EQ(Board().Lamp(), 2) << "lamp at maximum during a run";
        // EndRun closes the shutter that a fast reading left open and brings the lamp down from 2
        // to 1.
        manager->EndRun();
        EXPECT_FALSE(Board().ShutterOpen());
        EXPECT_EQ(Board().Lamp(), 1);
    }
}

TEST_F(ReadingTest, AbortStopsTheReadingAndLaterOnesUntilAStart)
{
    auto manager = Up();
    ASSERT_EQ(manager->StartRun(""), 0);
    // Calls are counted from 0, so the abort arrives in the third frame. It comes from inside the
    // reading, and that frame is still logged before the reading ends.
    manager->beforeCall = [&](int call) {
        if (call == 2)
            manager->AbortRead();
    };
    EXPECT_EQ(ReadOnce(*manager), 1u);
    EXPECT_EQ(manager->calls.size(), 3u) << "the reading stops after its current frame";
    manager->beforeCall = nullptr;
    manager->calls.clear();
    // The abort outlives the reading it stopped: without a new StartRun the next one reports 1 and
    // takes no frame.
    EXPECT_EQ(ReadOnce(*manager), 1u);
    EXPECT_TRUE(manager->calls.empty());
    ASSERT_EQ(manager->StartRun(""), 0);
    EXPECT_EQ(ReadOnce(*manager), 0u);
    EXPECT_EQ(manager->calls.size(), 4u);

    // A failed frame ends the reading too, keeping the slots not filled.
    manager->calls.clear();
    // The call number starts over when calls is cleared, so this fails the second frame of the
    // next reading.
    manager->failAt = 1;
    EXPECT_EQ(ReadOnce(*manager), 1u);
    EXPECT_EQ(manager->calls.size(), 2u);
    EXPECT_EQ(manager->GetReadingNumber(), 2) << "counted all the same";
}

TEST_F(ReadingTest, ResultsOnlyWhenReadyAndEndRunWaitsForTheReading)
{
    auto manager = Up();
    ASSERT_EQ(manager->StartRun(""), 0);
    EXPECT_EQ(ReadOnce(*manager), 0u);
    Record r{};
    // A buffer of fewer than 32 words, a null buffer and well 96, one past the last, give 0; a
    // valid call returns the number of words, 32.
    EXPECT_EQ(manager->GetResults(0, r.data(), 31), 0);
    EXPECT_EQ(manager->GetResults(0, nullptr, 32), 0);
    EXPECT_EQ(manager->GetResults(96, r.data(), 32), 0);
    EXPECT_EQ(manager->GetResults(95, r.data(), 32), 32);

    // Hold the next reading in its second frame.
    std::mutex lock;
    std::condition_variable changed;
    bool inFrame = false, release = false;
    // Blocks the reading in its second frame. The wait gives up the lock so that the test can go
    // on, and its condition guards against waking before release is set.
    manager->beforeCall = [&](int call) {
        if (call != 1)
            return;
        std::unique_lock<std::mutex> g(lock);
        inFrame = true;
        changed.notify_all();
        changed.wait(g, [&] { return release; });
    };
    manager->calls.clear();
    ASSERT_EQ(manager->Read(m_window.GetSafeHwnd(), false), 0);
    {
        std::unique_lock<std::mutex> g(lock);
        changed.wait(g, [&] { return inFrame; });
    }
    EXPECT_FALSE(manager->IsResultsReady());
    EXPECT_EQ(manager->GetResults(0, r.data(), 32), 0) << "during a reading";
    // EndRun gets its own thread because it blocks; called directly it would not return, as
    // release is set further down.
    auto ended = std::async(std::launch::async, [&] { return manager->EndRun(); });
    EXPECT_EQ(ended.wait_for(20ms), std::future_status::timeout) << "EndRun waits for the reading";
    {
        // release is changed under the lock, or the waiting frame could test it just before the
        // change and miss the notification.
        std::lock_guard<std::mutex> g(lock);
        release = true;
    }
    changed.notify_all();
    EXPECT_EQ(ended.get(), 0);
    const auto got = m_window.Take(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(manager->calls.size(), 4u) << "the reading finished first";
    EXPECT_FALSE(manager->IsResultsReady());
    EXPECT_EQ(manager->GetResults(0, r.data(), 32), 0) << "after EndRun";
}

TEST_F(ReadingTest, RunFilesAndTiffFiles)
{
    SetSwitch("Extra Exposure 1", 1);
    cameratest::SetMachineDWORD("Snapshots", 2);
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, GetCompanyKey().c_str(), true, false));
    key.SetDWORD("TIFF Logging", 1);
    auto manager = Up();
    manager->realFrames = true;
    // Filter, exposure time and well each leave their mark in the value: filter 1 at 1000 ms gives
    // 11000 for the first well and 11095 for the last.
    manager->value = [](int f, int e, int w, int) { return double(f * 10000 + e + w); };
    const fs::path csv = fs::path(manager->GetUserCSVDir()) / "Run1_1.csv";
    EXPECT_EQ(manager->GenerateCSVFilePath(1, 1), csv.string());
    fs::remove(csv);
    ASSERT_EQ(manager->StartRun(""), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadOnce(*manager), 0u);

    std::string header = "Reading,Exposure Time";
    std::string first = "1,1000";
    for (int w = 1; w <= 96; ++w) {
        header += ",Well " + std::to_string(w);
        first += "," + std::to_string(10000 + 1000 + w - 1);
    }
    std::istringstream lines(cameratest::ReadAll(csv));
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line))
        got.push_back(line);
    ASSERT_EQ(got.size(), 4u);
    // getline splits at the line feed, so the carriage return of the CRLF line ending remains in
    // the line.
    EXPECT_EQ(got[0], header + "\r");
    EXPECT_EQ(got[1], first + "\r");
    EXPECT_EQ(got[3].substr(0, 7), "3,1000,");

    // Reading 3, filter B, exposure index 0, second frame.
    const fs::path tiff = fs::path(manager->GetUserTiffDir()) / "ImgB_3_1_2.tif";
    // The reading number comes third in the call but second in the name, after the letter for the
    // filter, B for 1.
    EXPECT_EQ(manager->GenerateTiffFilePath(1, 1, 3, 2), tiff.string());
    ASSERT_TRUE(fs::exists(tiff));
    const auto info = orvex::testing::RunCommand("tiffinfo '" + tiff.string() + "' 2>&1");
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("Image Width: 640 Image Length: 240"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Bits/Sample: 16"), std::string::npos) << info.output;

    // A new run starts the file afresh.
    ASSERT_EQ(manager->StartRun(""), 0);
    EXPECT_EQ(ReadOnce(*manager), 0u);
    const std::string again = cameratest::ReadAll(csv);
    // One header line and one reading: the three readings of the earlier run are gone.
    EXPECT_EQ(std::count(again.begin(), again.end(), '\n'), 2);
}

TEST_F(ReadingTest, FileNames)
{
    ScriptedManager manager(96);
    const fs::path csv(manager.GetUserCSVDir());
    struct Row {
        int runType, filter, index;
        std::string name;
    };
    // The run type chooses the prefix, and filters 0 to 4 are valid. The last two rows, 5 and -1,
    // fall outside and give a fixed name without filter or index.
    for (const Row& row : std::vector<Row>{{RT_REALTIME, 0, 2, "Run0_2.csv"},
                                           {RT_PLATEREAD, 3, 0, "PlateRead3_0.csv"},
                                           {RT_BACKGROUND, 4, 1, "Water4_1.csv"},
                                           {RT_PUREDYE, 2, 0, "PureDye2_0.csv"},
                                           {RT_PUREDYE, 5, 0, "invalid PureDye.csv"},
                                           {RT_REALTIME, -1, 0, "invalid Run.csv"}}) {
        // A new manager for each row, since an estimate leaves its run type behind; the real-time
        // rows call none and rely on the initial type.
        ScriptedManager m(96);
        // The run type comes from a run start; without a camera only the
        // estimates set it.
        if (row.runType == RT_PLATEREAD)
            m.EstimateReadTime_PlateRead();
        else if (row.runType == RT_BACKGROUND)
            m.EstimateReadTime_Bkgd();
        else if (row.runType == RT_PUREDYE)
            m.EstimateReadTime_PureDye();
        EXPECT_EQ(m.GenerateCSVFilePath(row.filter, row.index), (csv / row.name).string());
    }
    EXPECT_EQ(manager.GenerateCSVFilePath(1, 2, "/elsewhere"), "/elsewhere/Run1_2.csv");
    EXPECT_EQ(manager.GenerateServiceCSVFilePath(4, 7), (csv / "Filter4_7.csv").string());
    EXPECT_EQ(manager.GenerateServiceCSVFilePath(5, 7), (csv / "invalid filter.csv").string());
    EXPECT_EQ(manager.GenerateTiffFilePath(4, 3, 12, 1), (fs::path(manager.GetUserTiffDir()) / "ImgE_12_3_1.tif").string());
    EXPECT_EQ(manager.GenerateTiffFilePath(5, 3, 12, 1), (fs::path(manager.GetUserTiffDir()) / "invalid Image.tif").string());
}

TEST_F(ReadingTest, StartAndReadRefuseAManagerThatIsNotUp)
{
    ScriptedManager manager(96);
    m_presenter.ScriptAnswer(orvex::IDOK);
    // The refusal shows in both the return value and one box, and no run becomes active.
    EXPECT_EQ(manager.StartRun(""), -1);
    const auto boxes = m_presenter.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "MartenManager::_startRunHelper() : !m_bInitialized, nothing to do!!!");
    EXPECT_FALSE(manager.IsRunActive());

    // A reading thread that finds the manager gone down ends silently.
    ASSERT_EQ(manager.Initialize(), 0);
    manager.EndWithoutInitialisation();
    // The thread ends in its own time, so the test waits for it before asking for the exit code.
    orvex::testing::WaitUntil([&] { return !manager.IsReadingThreadRunning(); });
    EXPECT_EQ(manager.GetReadingThreadExitCode(), MartenManager::kReadingThreadEnded);
    EXPECT_TRUE(m_window.Take().empty());
}
