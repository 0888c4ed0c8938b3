/*
 * Checks how the control turns a thermal profile into the cycler's method record, which code
 * validation gives for it, and what part of it is sent. The record is a 48-byte header followed by
 * 10-byte entries, a stage entry and then its steps. _buildMethod fills it through the stage and
 * step rules, _countEntries tells how much is used, and _validateMethod returns 0 or the code of
 * the first rule broken. Most tests need no port and use a control on a null one; the last two
 * send to the in-memory cycler.
 */
#include "Profiles.h"
#include "Z500Bench.h"

#include <gtest/gtest.h>

using namespace orvex::testing;

namespace {

// Entry i + 1 also marks the end of entry i: entry 4 covers bytes 88 to 97. Byte 0 is 2 for a
// stage, with repetitions in byte 2 and the step count in byte 3. It is 3 for a step, with hold,
// temperature and extension time in bytes 2 to 7, the extension temperature in byte 8 and the ramp
// in byte 9.
const uint8_t* EntryOf(const TCMethodRecord& r, int i) { return r.data() + 48 + 10 * i; }

TEST(MethodRecord, PcrProfileInTheCyclersByteOrder)
{
    TCZ500Control control(nullptr);
    ASSERT_TRUE(control._buildMethod(PcrProfile(true)));
    const TCMethodRecord& r = *control.MethodRecord();
    EXPECT_EQ(3, r[0]);
    // The string comparison stops at a zero byte, so it also shows that the name is terminated
    // inside its field.
    EXPECT_STREQ("Msmall", reinterpret_cast<const char*>(&r[1]));
    EXPECT_STREQ("martn", reinterpret_cast<const char*>(&r[18]));
    EXPECT_EQ((std::vector<uint8_t>{99, 10, 2, 2, 10, 11, 12, 0, 0}), std::vector<uint8_t>(&r[25], &r[34]));
    EXPECT_EQ((std::vector<uint8_t>{98, 10, 2, 2, 10, 3, 1, 0, 0}), std::vector<uint8_t>(&r[34], &r[43]));
    EXPECT_EQ(25, r[43]);
    EXPECT_EQ(0xFF, r[44]); // no status read yet
    EXPECT_EQ(0xFF, r[45]);
    // Three stage entries and six steps: one step, two steps, and the three of the melting stage.
    EXPECT_EQ(9, control._countEntries());
    // Entry 4: the anneal step, 60 s at 60.0 degC, big-endian.
    EXPECT_EQ((std::vector<uint8_t>{3, 0, 0, 60, 0x02, 0x58, 0, 0, 0, 100}),
              std::vector<uint8_t>(EntryOf(r, 4), EntryOf(r, 5)));
    // The melting stage: one repetition of 95.0, the start, start + 35.0 at ramp 3.
    EXPECT_EQ((std::vector<uint8_t>{2, 0, 1, 3, 0, 0, 0, 0, 0, 0}), std::vector<uint8_t>(EntryOf(r, 5), EntryOf(r, 6)));
    // 0x03B6 is 950, in tenths of a degree 95.0.
    EXPECT_EQ((std::vector<uint8_t>{3, 0, 0, 15, 0x03, 0xB6, 0, 0, 0, 100}),
              std::vector<uint8_t>(EntryOf(r, 6), EntryOf(r, 7)));
    EXPECT_EQ((std::vector<uint8_t>{3, 0, 0, 20, 0x03, 0xB6, 0, 0, 0, 3}),
              std::vector<uint8_t>(EntryOf(r, 8), EntryOf(r, 9)));
    EXPECT_EQ(0, control._validateMethod());
}

// The stored form of the same profile differs in exactly four points: byte
// order, the melting stage's repetitions, the volume byte and the status word.
TEST(MethodRecord, DownloadFormDiffersFromTheStoredFormInFourPoints)
{
    // Assigning through the base copies just the profile data into the stored protocol, so both
    // forms are built from the same input.
    CSHThermalProtocol stored;
    static_cast<TAGTPROTOCOL&>(stored) = MakeProfile(
        {{1, {{950, 600}}}, {40, {{950, 15, 100, -30, -5}, {600, 60, 40, 5, 3}}}, {2, {{720, 300}, {500, 5}}}}, 30, true,
        650);
    CSHThermalProtocol::MethodRecord storedRecord;
    ASSERT_TRUE(stored.ToMethodRecord(storedRecord));

    TCZ500Control control(nullptr);
    ASSERT_TRUE(control._buildMethod(stored));
    // A copy, because the lines below rewrite the download form into the stored one; whatever
    // still differs after that is a fifth difference and fails the test.
    TCMethodRecord download = *control.MethodRecord();

    download[43] = 50;
    download[44] = download[45] = 0;
    // The profile gives eight entries and melting adds a stage with three steps, twelve in all, so
    // the melting stage is entry 12 - 4 = 8.
    for (int i = 0; i < control._countEntries(); ++i) {
        uint8_t* e = download.data() + 48 + 10 * i;
        if (e[0] == 2 && i == control._countEntries() - 4)
            e[2] = 0; // the melting stage
        // Steps have three two-byte fields to swap, at 2, 4 and 6: 950 is 03 B6 in the download
        // and B6 03 when stored. Bytes 8 and 9 are single values and stay, as do stage entries.
        if (e[0] == 3)
            for (int f = 2; f < 8; f += 2)
                std::swap(e[f], e[f + 1]);
    }
    EXPECT_EQ(storedRecord, download);
}

// The entry count and the validation code are taken even when the build fails, so a row also fixes
// what a refused build leaves behind.
struct BuildCase {
    const char* what;
    TAGTPROTOCOL profile;
    bool built;
    int entries;
    int validation;
};

TEST(MethodRecord, BuildAndValidationTable)
{
    // A stage of nine steps takes ten entries, so five of them need 50. The build stops at 49, and
    // validation then reports 22 for too many steps in a stage, the code that eight steps already
    // give.
    const StageSpec nine{1, std::vector<StepSpec>(9, StepSpec{})};
    // Temperatures are tenths of a degree and times are seconds. Where a step breaks two rules the
    // order of the checks decides: 3.9 degC alone gives 28, but together with a hold of 5941 s it
    // gives 31. A repetition count is cut to its low byte, so 256 becomes 0 and the build fails
    // with no entry.
    const BuildCase cases[] = {
        {"pcr", PcrProfile(), true, 5, 0},
        {"stage of 0 repetitions adds nothing", MakeProfile({{0, {{950, 10}, {600, 10}}}, {2, {{950, 10}, {600, 10}}}}),
         true, 3, 0},
        {"melting adds a stage of three steps", PcrProfile(true), true, 9, 0},
        {"50 entries do not fit", MakeProfile({nine, nine, nine, nine, nine}), false, 49, 22},
        {"one step, 40 repetitions", MakeProfile({{40, {{950, 10}}}}), true, 2, 24},
        {"3.9 degC", MakeProfile({{2, {{950, 10}, {39, 10}}}}), true, 3, 28},
        {"100.0 degC", MakeProfile({{2, {{1000, 10}, {600, 10}}}}), true, 3, 28},
        {"4.0 and 99.9 degC", MakeProfile({{2, {{999, 10}, {40, 10}}}}), true, 3, 0},
        {"ramp 0", MakeProfile({{2, {{950, 10, 0}, {600, 10}}}}), true, 3, 26},
        {"ramp 150 is stored as 100", MakeProfile({{2, {{950, 10, 150}, {600, 10}}}}), true, 3, 0},
        {"hold 5940 s on the last entry", MakeProfile({{2, {{950, 10}, {600, 5940}}}}), true, 3, 29},
        {"hold 5940 s elsewhere", MakeProfile({{2, {{950, 5940}, {600, 10}}}}), true, 3, 30},
        {"hold 5941 s", MakeProfile({{2, {{950, 10}, {600, 5941}}}}), true, 3, 31},
        {"extension -9:59", MakeProfile({{2, {{950, 10, 100, -599}, {600, 10}}}}), true, 3, 0},
        {"extension -10:00", MakeProfile({{2, {{950, 10, 100, -600}, {600, 10}}}}), true, 3, 33},
        {"extension temperature -10.0 degC", MakeProfile({{2, {{950, 10, 100, 0, -100}, {600, 10}}}}), true, 3, 27},
        {"eight steps", MakeProfile({{2, std::vector<StepSpec>(8, StepSpec{})}}), true, 9, 22},
        {"100 repetitions", MakeProfile({{100, {{950, 10}, {600, 10}}}}), true, 3, 23},
        {"256 repetitions: no low byte", MakeProfile({{256, {{950, 10}, {600, 10}}}}), false, 0, 1},
        {"no stage", MakeProfile({}), true, 0, 1},
        {"hold before the temperature", MakeProfile({{2, {{39, 5941}, {600, 10}}}}), true, 3, 31},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new control for each row, so no entries of an earlier profile can be counted.
        TCZ500Control control(nullptr);
        EXPECT_EQ(c.built, control._buildMethod(c.profile));
        EXPECT_EQ(c.entries, control._countEntries());
        EXPECT_EQ(c.validation, control._validateMethod());
    }
}

TEST(MethodRecord, ExtensionTemperatureIsItsLowByteAndExtensionTimeSigned)
{
    TCZ500Control control(nullptr);
    ASSERT_TRUE(control._buildMethod(MakeProfile({{2, {{950, 10, 100, -599, -5}, {600, 10}}}})));
    // Entry 0 is the stage, so the first step is entry 1.
    const uint8_t* step = EntryOf(*control.MethodRecord(), 1);
    // -5 in one byte is 0xFB. The extension time has two bytes, FD A9 for -599, and must be read
    // as signed, or it would come out as 64937.
    EXPECT_EQ(0xFB, step[8]);
    EXPECT_EQ(-599, static_cast<int16_t>(z500::GetU16(step + 6)));
}

// Codes of the header and the list's shape, on records edited by hand.
TEST(MethodRecord, HeaderAndShapeCodes)
{
    struct Edit {
        const char* what;
        int offset;
        uint8_t value;
        int code;
    };
    // Several values break a later rule too, and the earlier code must win: 49 in byte 0 also
    // disagrees with the two stages listed, which alone would give 20, but the range check answers
    // first with 1.
    const Edit edits[] = {
        {"49 stages", 0, 49, 1},       {"byte 17", 17, 'x', 2},          {"byte 24", 24, 'x', 3},
        {"year 100", 25, 100, 4},      {"month 0", 26, 0, 5},            {"month 13", 26, 13, 5},
        {"day 32", 27, 32, 6},         {"clock mode 3", 28, 3, 7},       {"hour 24", 29, 24, 8},
        {"minute 60", 30, 60, 9},      {"second 60", 31, 60, 10},        {"second stamp year", 34, 100, 11},
        {"second stamp second", 40, 60, 17}, {"first entry not listed", 48, 9, 18}, {"first entry a step", 48, 3, 19},
        {"stage count differs", 0, 3, 20},   {"step count differs", 48 + 3, 3, 21},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        TCZ500Control control(nullptr);
        ASSERT_TRUE(control._buildMethod(MakeProfile({{2, {{950, 10}, {600, 10}}}, {1, {{720, 60}}}})));
        // The record has to be valid before the edit, so that the code can only come from the one
        // changed byte.
        ASSERT_EQ(0, control._validateMethod());
        // MethodRecord hands out a read-only view of the control's own record; writing through it
        // is what lets _validateMethod see the edit.
        const_cast<TCMethodRecord&>(*control.MethodRecord())[static_cast<size_t>(e.offset)] = e.value;
        EXPECT_EQ(e.code, control._validateMethod());
    }
}

TEST(MethodRecord, NamesAreCutToTheirFieldsAndStepsNeedAStage)
{
    TCZ500Control control(nullptr);
    const uint8_t stamp[9] = {1, 1, 1, 0, 0, 0, 0, 0, 0};
    // The name field is bytes 1 to 17 and the next one bytes 18 to 24. Each keeps its last byte
    // for the zero, which leaves 16 and 6 characters.
    control._beginMethod("a name of twenty chars", "someone", stamp, stamp);
    const TCMethodRecord& r = *control.MethodRecord();
    EXPECT_EQ("a name of twenty", std::string(reinterpret_cast<const char*>(&r[1]), 16));
    EXPECT_EQ(0, r[17]);
    EXPECT_EQ("someon", std::string(reinterpret_cast<const char*>(&r[18]), 6));
    // A step with no stage before it and a stage of 0 repetitions are refused without using an
    // entry, so the count at the end is 2.
    EXPECT_FALSE(control._addStep(10, 600, 0, 0, 100));
    EXPECT_FALSE(control._addStage(0));
    EXPECT_TRUE(control._addStage(1));
    EXPECT_TRUE(control._addStep(10, 600, 0, 0, 100));
    EXPECT_EQ(2, control._countEntries());
}

using MethodDownload = Z500Bench;

TEST_F(MethodDownload, SendsTheUsedPartAndOnlyTheReplyLengthCounts)
{
    ASSERT_TRUE(m_control._buildMethod(PcrProfile()));
    EXPECT_EQ(0, m_control._sendMethod());
    // Five entries make 50 bytes, so 98 bytes are sent and the unused rest of the record stays
    // behind.
    EXPECT_EQ(std::vector<uint8_t>(m_control.MethodRecord()->begin(), m_control.MethodRecord()->begin() + 48 + 50),
              m_device.Method());
    m_device.SetFault(Z500Device::Fault::ShortReply);
    EXPECT_EQ(-1, m_control._sendMethod());
    // A reply of the right length passes even with another id, while a short one fails.
    m_device.SetFault(Z500Device::Fault::WrongId);
    EXPECT_EQ(0, m_control._sendMethod());
}

TEST_F(MethodDownload, ProtocolThatDoesNotFitIsNotSent)
{
    const StageSpec nine{1, std::vector<StepSpec>(9, StepSpec{})};
    // The temporary profile lives until the end of this expression, which covers the call. The
    // result is 0 although no method went out, so the requests and the device's empty method are
    // what show it.
    EXPECT_EQ(0, m_control.DownloadProtocol(&static_cast<const TAGTPROTOCOL&>(MakeProfile({nine, nine, nine, nine, nine}))));
    // Status (stop), prepare; no method.
    EXPECT_EQ((std::vector<uint16_t>{TC_GET_STATUS, TC_PREPARE_DOWNLOAD}), m_device.RequestIds());
    EXPECT_TRUE(m_device.Method().empty());
}

} // namespace
