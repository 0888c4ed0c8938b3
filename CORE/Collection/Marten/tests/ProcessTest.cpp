// A reading stored into a real document on disk and read back by a second
// document object.
#include "AcqData.h"
#include "InstrumentKTC.h"
#include "KVR2FileManager.h"
#include "MartenManager.h"
#include "TCWrapper.h"
#include "TestSupport.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

class ProcessTest : public orvex::testing::TempRootTest {
protected:
    void SetUp() override
    {
        path = (Base() / "run.kvr").string();
        doc.GetHeader().SetDefaults();
        ASSERT_EQ(doc.SaveToFile(path.c_str(), false), 0);
        std::vector<uint16_t> wells(96);
        for (int i = 0; i < 96; ++i)
            wells[i] = static_cast<uint16_t>(i + 1);
        doc.InitAcqDataWellNumberArray(wells.data(), 96, kRawDataType);
        instrument.SetFileManager(&doc);
        instrument.SetCameraManager(std::make_unique<MartenManager>(96));
        TCStatusRecord status;
        status.methodSeconds = 0x12345;
        status.blockTemp = 600;
        status.cycle = 7;
        status.stage = 2;
        status.step = 2;
        instrument.SetLastStatus(status, 598);
    }

    // Well w (0-based): exposures 10/100/1000 per filter, raw 16 x the
    // exposure x (w + 1), so the normalised value is 16 (w + 1) x 16.
    std::vector<unsigned long> Words() const
    {
        std::vector<unsigned long> words(96 * 32, 0);
        for (int w = 0; w < 96; ++w) {
            for (int s = 0; s < 12; ++s) {
                const unsigned long e = s % 3 == 0 ? 10 : s % 3 == 1 ? 100 : 1000;
                words[w * 32 + s] = e;
                words[w * 32 + 12 + s] = e * (w + 1);
            }
            words[w * 32 + 31] = w == 5 ? 0xFFFu : 0; // well 6: every slot saturated
        }
        return words;
    }

    KVR2WellRecord ReadBack(int frame, int well)
    {
        KVR2FileManager back;
        EXPECT_EQ(back.ReadFromFile(path.c_str(), false), 0);
        KVR2WellRecord r{};
        EXPECT_TRUE(back.GetAcqDataWellRecord(&r, frame, well, kRawDataType));
        return r;
    }

    orvex::testing::StrictPresenter presenter;
    std::string path;
    KVR2FileManager doc;
    CInstrumentKTC instrument{nullptr, std::make_unique<TCWrapper>(true, nullptr)};
};

TEST_F(ProcessTest, PreReadFrameIsStoredAndCommitted)
{
    instrument.SetRunKind(kRunKindPlateRead);
    instrument.SetStartSubMode(kStartPreRead);
    instrument.m_readingProcessed.store(0);
    instrument.m_pollingEnabled.store(0);
    instrument.ProcessReading(Words());
    EXPECT_EQ(instrument.m_readingProcessed.load(), 1);
    EXPECT_EQ(instrument.m_pollingEnabled.load(), 1);
    int pre = 0, post = 0;
    doc.GetPrePostFlags(pre, post);
    EXPECT_EQ(pre, 1);
    EXPECT_EQ(post, 0);
    EXPECT_EQ(doc.GetAcquisitionStatus(), "PROG");

    const KVR2WellRecord r = ReadBack(0, 3);
    const uint16_t header[8] = {3, 0x2345, 600, 598, 7, 2, 2, 1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(r.header[i], header[i]) << i;
    // No calibration file: bias 0. The longest exposure of each filter.
    for (int f = 0; f < 4; ++f)
        EXPECT_EQ(r.data[24 + f], 16 * 3) << f;
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(r.data[i], 0) << i;
    // All saturated: the shortest exposure, the same value here.
    EXPECT_EQ(ReadBack(0, 6).data[24], 16 * 6);
    // Well A1's trace: raw 10 at exposure 10 normalises to 16.
    const std::string analysis =
        orvex::testing::ReadAll(std::filesystem::path(GetSystemLogsFolder()) / "analysislog.txt");
    EXPECT_NE(analysis.find("Well A1, Filter 0, Exposure 0: After normalization : reading(0), "
                            "lfCookedData(16.000000) = lfRawData(10.000000) * VIRTUAL_EXPOSURE(16.000000) / "
                            "nExposureTime(10)"),
              std::string::npos);
}

// A frame is built while the worker may already have asked for the next
// reading (a melt goes on): the flags then belong to that open reading, so
// that the worker does not poll through it and a stop waits for its frame.
TEST_F(ProcessTest, AFrameBuiltLateLeavesTheNextReadingsFlags)
{
    struct Case {
        const char* name;
        int requestedSince;
        int polling, processed;
    } cases[] = {
        {"no reading asked for since", 0, 1, 1},
        {"the next reading open", 1, 0, 0},
    };
    instrument.SetRunKind(kRunKindPlateRead);
    instrument.SetStartSubMode(kStartPreRead);
    for (const auto& c : cases) {
        const int before = instrument.m_readingsRequested.load();
        // The worker's side of an open reading: the one being built, and
        // the next when it asked for one meanwhile.
        instrument.m_pollingEnabled.store(0);
        instrument.m_readingProcessed.store(0);
        for (int i = 0; i < c.requestedSince; ++i)
            instrument.BeginReading();
        CInstrumentKTC::ReadingTaken taken;
        taken.status.cycle = 3;
        taken.temperature = 600;
        taken.requested = before;
        instrument.ProcessReading(Words(), taken);
        EXPECT_EQ(instrument.m_pollingEnabled.load(), c.polling) << c.name;
        EXPECT_EQ(instrument.m_readingProcessed.load(), c.processed) << c.name;
        // The frame is stored either way.
        EXPECT_EQ(ReadBack(0, 2).header[4], 3) << c.name;
    }
}

// The camera counts a reading when it ends; the worker may have taken the
// next one (a melt's come fast) before this frame is built: the frame goes
// where the count said when its reading came in, none is skipped or taken
// twice.
TEST_F(ProcessTest, AFrameGoesWhereTheCountSaidWhenItsReadingCameIn)
{
    instrument.SetRunKind(kRunKindPCR);
    instrument.SetStartSubMode(kStartRealTime);
    for (int number : {1, 2, 3}) {
        CInstrumentKTC::ReadingTaken taken;
        taken.status.cycle = static_cast<uint16_t>(number);
        taken.number = number;
        instrument.ProcessReading(Words(), taken);
    }
    for (int frame = 0; frame < 3; ++frame)
        for (int well : {1, 96})
            EXPECT_EQ(ReadBack(frame, well).header[4], frame + 1) << "frame " << frame << ", well " << well;
}

TEST_F(ProcessTest, BackgroundFrameKeepsAllValues)
{
    instrument.SetRunKind(kRunKindBackground);
    instrument.SetStartSubMode(kStartPreRead);
    instrument.ProcessReading(Words());
    const KVR2WellRecord r = ReadBack(0, 2);
    EXPECT_EQ(r.data[0], 10);
    EXPECT_EQ(r.data[2], 1000);
    EXPECT_EQ(r.data[12], 32);
    // The file keeps 32 of the 36 values.
    EXPECT_EQ(r.data[24 + 7], 32);
}

// Whether a frame is a melt's is decided when its reading was asked for:
// the last cycle's frame is built while the worker polls on, and the melt
// may begin meanwhile. A frame with some wells of no cycle counts as the
// melt's, and the Ct search then ends a cycle early.
TEST_F(ProcessTest, AFrameIsTheMeltsOnlyWhenItsReadingWas)
{
    struct Case {
        const char* name;
        bool meltingWhenAsked, meltBegunSince;
        uint16_t cycle;
    } cases[] = {
        {"a melting reading", true, true, 0},
        {"a cycle's reading, the melt begun while its frame is built", false, true, 7},
        {"a cycle's reading", false, false, 7},
    };
    instrument.SetRunKind(kRunKindPlateRead);
    instrument.SetStartSubMode(kStartPostRead);
    for (const auto& c : cases) {
        TCStatusRecord status;
        status.cycle = 7;
        instrument.SetLastStatus(status, 598, c.meltingWhenAsked);
        instrument.SetMeltingAutoExposureDone(c.meltBegunSince);
        instrument.ProcessReading(Words());
        // Post-read without pre-read data: frame 0.
        for (int well : {1, 50, 96})
            EXPECT_EQ(ReadBack(0, well).header[4], c.cycle) << c.name << ", well " << well;
    }
    int pre = 0, post = 0;
    doc.GetPrePostFlags(pre, post);
    EXPECT_EQ(post, 1);
}

TEST_F(ProcessTest, NothingStoredWithoutAFileManagerOrWhenDone)
{
    instrument.SetFileManager(nullptr);
    instrument.m_readingProcessed.store(0);
    instrument.ProcessReading(Words());
    EXPECT_EQ(instrument.m_readingProcessed.load(), 1);

    instrument.SetFileManager(&doc);
    doc.SetAcquisitionStatus(path.c_str(), "DONE");
    instrument.SetRunKind(kRunKindPlateRead);
    instrument.SetStartSubMode(kStartPreRead);
    instrument.ProcessReading(Words());
    EXPECT_EQ(doc.GetAcquisitionStatus(), "DONE");
    KVR2FileManager back;
    ASSERT_EQ(back.ReadFromFile(path.c_str(), false), 0);
    KVR2WellRecord r{};
    EXPECT_FALSE(back.GetAcqDataWellRecord(&r, 0, 1, kRawDataType) && r.header[0] == 1);
}

} // namespace
