/*
 * Checks the conversion between a thermal profile and its 538-byte record, and the transfer of
 * that record and the sample volume to and from a document. Step, AddStage and Profile build
 * profiles, while Golden lays out the expected bytes by hand, so the writer is measured against
 * fixed bytes and not against the reader. Refusal cases push at the limits of 49 entries, 17
 * stages and 9 steps and require that the profile or the document stays unchanged. The transfer
 * tests use FakeDocument first, then a KVR2FileManager saved to disk and read back, whose program
 * a Python script lists as well.
 */
#include "CSHThermalProtocol.h"
#include "KVR2FileManager.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Record = CSHThermalProtocol::MethodRecord;
using Entry = std::array<uint8_t, 10>;

// The record as it must come out, spelt byte for byte.
Record Golden(uint8_t stageCount, uint8_t emulation, std::initializer_list<Entry> entries)
{
    // Starts as zeros, which also ends the two names and clears the head bytes and entries not set
    // below.
    Record r{};
    r[0] = stageCount;
    const char name[] = "Msmall";
    const char user[] = "martn";
    // The counts 6 and 5 leave out the literals' terminators; the zeros already in the record end
    // both fields.
    std::copy(name, name + 6, r.begin() + 1);
    std::copy(user, user + 5, r.begin() + 18);
    // Spelt out here and not taken from kFirstStamp and kSecondStamp, so a change to either
    // constant shows as a byte difference.
    const uint8_t first[] = {99, 10, 2, 2, 10, 11, 12, 0, 0};
    const uint8_t second[] = {98, 10, 2, 2, 10, 3, 1, 0, 0};
    std::copy(first, first + 9, r.begin() + 25);
    std::copy(second, second + 9, r.begin() + 34);
    // Fixed at 50 and unrelated to the profile's sample volume: the last golden case sets a volume
    // of 25 and still expects 50 here.
    r[43] = 50;
    r[46] = emulation;
    // Entry i starts at 48 + 10 * i, so entry 48 ends at byte 537, the last of the record. The
    // caller passes at most 49 entries, as nothing is checked here.
    std::size_t at = 48;
    for (const Entry& e : entries) {
        std::copy(e.begin(), e.end(), r.begin() + at);
        at += 10;
    }
    return r;
}

// Takes the temperature first and the hold second, while a step entry stores the hold in bytes 2
// and 3 and the temperature in bytes 4 and 5. Temperatures are in tenths of a degree, so 950 is
// 95.0.
TAGTSTEP Step(uint16_t temp, uint16_t hold, uint16_t ramp = 100, int16_t extTime = 0, int16_t extTemp = 0)
{
    TAGTSTEP s;
    s.temperature = temp;
    s.holdTime = hold;
    s.ramp = ramp;
    s.extensionTime = extTime;
    s.extensionTemp = extTemp;
    return s;
}

// Appends a stage at stageCount and raises the count. Neither index is checked, so callers stay
// within 17 stages of 9 steps; tests that need a larger count set it directly. Step slots beyond
// the given ones are not touched and keep their fresh values.
void AddStage(TAGTPROTOCOL& p, uint16_t reps, std::initializer_list<TAGTSTEP> steps)
{
    TAGTCYCLE& c = p.stages[p.stageCount++];
    c.repetitions = reps;
    c.stepCount = 0;
    for (const TAGTSTEP& s : steps)
        c.steps[c.stepCount++] = s;
}

// The callback sees the TAGTPROTOCOL base, so the same AddStage fills both the profiles under test
// and the plain expected ones.
CSHThermalProtocol Profile(std::function<void(TAGTPROTOCOL&)> fill)
{
    CSHThermalProtocol p;
    fill(p);
    return p;
}

// Field-by-field equality of the exchanged part (padding excluded).
void ExpectSameProfile(const TAGTPROTOCOL& a, const TAGTPROTOCOL& b, const std::string& what)
{
    EXPECT_EQ(a.reserved, b.reserved) << what;
    EXPECT_EQ(a.stageCount, b.stageCount) << what;
    EXPECT_EQ(a.sampleVolume, b.sampleVolume) << what;
    EXPECT_EQ(a.z400Emulation, b.z400Emulation) << what;
    EXPECT_EQ(a.appendMelting, b.appendMelting) << what;
    EXPECT_EQ(a.meltingStartTemp, b.meltingStartTemp) << what;
    // Walks all slots and not just those below stageCount and stepCount, so leftovers of an
    // earlier profile in unused slots count as a difference.
    for (int s = 0; s < kMaxThermalStages; ++s) {
        const TAGTCYCLE& x = a.stages[s];
        const TAGTCYCLE& y = b.stages[s];
        EXPECT_EQ(x.cyclingFlag, y.cyclingFlag) << what << " stage " << s;
        EXPECT_EQ(x.repetitions, y.repetitions) << what << " stage " << s;
        EXPECT_EQ(x.stepCount, y.stepCount) << what << " stage " << s;
        for (int k = 0; k < kMaxThermalSteps; ++k) {
            const TAGTSTEP& u = x.steps[k];
            const TAGTSTEP& v = y.steps[k];
            EXPECT_TRUE(u.flags == v.flags && u.ramp == v.ramp && u.temperature == v.temperature &&
                        u.holdTime == v.holdTime && u.extensionTime == v.extensionTime &&
                        u.extensionTemp == v.extensionTemp && u.reserved == v.reserved)
                << what << " stage " << s << " step " << k;
        }
    }
}

TEST(CSHThermalProtocol, StartsAsAFreshProfile)
{
    const CSHThermalProtocol p;
    ExpectSameProfile(p, TAGTPROTOCOL{}, "constructor");
    EXPECT_EQ(p.z400Emulation, 1);
    EXPECT_EQ(p.meltingStartTemp, 600);
    // The last step of the last stage, which shows that the defaults reach the far end of the
    // arrays: a fresh step has ramp 100, not 0.
    EXPECT_EQ(p.stages[16].steps[8].ramp, 100u);
    EXPECT_EQ(p.m_nStageEntry, 0);
}

TEST(CSHThermalProtocol, WritesGoldenRecords)
{
    struct Case {
        const char* what;
        CSHThermalProtocol profile;
        Record expected;
    } cases[] = {
        {"two stages in five entries, ramp 0 stored as 100",
         Profile([](TAGTPROTOCOL& p) {
             // Takes 2 entries for the first stage and 3 for the second. Hold 600 is 0x0258 and is
             // stored as 0x58, 0x02; temperature 950 is 0x03B6 and is stored as 0xB6, 0x03.
             AddStage(p, 1, {Step(950, 600, 0)});
             AddStage(p, 40, {Step(950, 15), Step(600, 60)});
         }),
         Golden(2, 1,
                {{2, 0, 1, 1, 0, 0, 0, 0, 0, 0},
                 {3, 0, 0x58, 0x02, 0xB6, 0x03, 0, 0, 0, 100},
                 {2, 0, 40, 2, 0, 0, 0, 0, 0, 0},
                 {3, 0, 15, 0, 0xB6, 0x03, 0, 0, 0, 100},
                 {3, 0, 60, 0, 0x58, 0x02, 0, 0, 0, 100}})},
        {"melting stage at 60.0",
         Profile([](TAGTPROTOCOL& p) {
             // The melting stage is written after the others and counted in byte 0, hence 2 stages
             // for one AddStage. Its stage entry has repetitions 0 and 3 steps: 95.0, the start
             // temperature, then 95.0 again with ramp 3.
             AddStage(p, 1, {Step(500, 120)});
             p.appendMelting = 1;
             p.meltingStartTemp = 600;
         }),
         Golden(2, 1,
                {{2, 0, 1, 1, 0, 0, 0, 0, 0, 0},
                 {3, 0, 120, 0, 0xF4, 0x01, 0, 0, 0, 100},
                 {2, 0, 0, 3, 0, 0, 0, 0, 0, 0},
                 {3, 0, 15, 0, 0xB6, 0x03, 0, 0, 0, 100},
                 {3, 0, 20, 0, 0x58, 0x02, 0, 0, 0, 100},
                 {3, 0, 20, 0, 0xB6, 0x03, 0, 0, 0, 3}})},
        {"a stage of repetitions 0 is left out",
         Profile([](TAGTPROTOCOL& p) {
             // Repetitions 0 in a stage entry mark the melting stage, so an ordinary stage with
             // that value cannot be stored as it is. It is skipped and not counted either: byte 0
             // reads 1.
             AddStage(p, 0, {Step(950, 10)});
             AddStage(p, 2, {Step(720, 30)});
         }),
         Golden(1, 1, {{2, 0, 2, 1, 0, 0, 0, 0, 0, 0}, {3, 0, 30, 0, 0xD0, 0x02, 0, 0, 0, 100}})},
        {"repetitions 300 as 44, extensions signed, ramp cut to 100, flags dropped",
         Profile([](TAGTPROTOCOL& p) {
             // Repetitions keep their low byte, 300 - 256 = 44. Extension time -5 takes two bytes,
             // 0xFB, 0xFF; of the extension temperature 0xFFFB just the low byte 0xFB is stored.
             AddStage(p, 300, {Step(950, 0xABCD, 150, -5, static_cast<int16_t>(0xFFFB))});
             p.stages[0].cyclingFlag = 1;
             p.stages[0].steps[0].flags = 6;
             p.z400Emulation = 0;
         }),
         Golden(1, 0, {{2, 0, 44, 1, 0, 0, 0, 0, 0, 0}, {3, 0, 0xCD, 0xAB, 0xB6, 0x03, 0xFB, 0xFF, 0xFB, 100}})},
        {"any emulation value but 0 writes 1; the volume stays 50",
         Profile([](TAGTPROTOCOL& p) {
             p.z400Emulation = 2;
             p.sampleVolume = 25;
         }),
         Golden(0, 1, {})},
    };
    for (Case& c : cases) {
        Record out;
        // Filled with a value other than zero, so a byte that ToMethodRecord fails to write shows
        // up in the comparison.
        out.fill(0xEE);
        ASSERT_TRUE(c.profile.ToMethodRecord(out)) << c.what;
        // Compared byte by byte as int, so that a failure names the offset and prints numbers
        // instead of characters.
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(int(out[i]), int(c.expected[i])) << c.what << " byte " << i;
    }
}

TEST(CSHThermalProtocol, ReadsBackWhatItWrites)
{
    CSHThermalProtocol written = Profile([](TAGTPROTOCOL& p) {
        AddStage(p, 1, {Step(950, 600, 0)});
        AddStage(p, 40, {Step(950, 15, 100, 2, -3), Step(600, 60, 77)});
        // Dropped on writing, so the stage after it, with 5 repetitions and no steps, comes back
        // as the third stage and not the fourth.
        AddStage(p, 0, {Step(400, 1)});
        AddStage(p, 5, {});
        p.appendMelting = 1;
        p.meltingStartTemp = 450;
        p.sampleVolume = 25;
    });
    Record rec;
    ASSERT_TRUE(written.ToMethodRecord(rec));

    CSHThermalProtocol read;
    ASSERT_TRUE(read.FromMethodRecord(rec));
    TAGTPROTOCOL expected;
    // Written with ramp 0 and expected with 100, because the record stores 100 in its place.
    AddStage(expected, 1, {Step(950, 600, 100)});
    AddStage(expected, 40, {Step(950, 15, 100, 2, -3), Step(600, 60, 77)});
    AddStage(expected, 5, {});
    expected.appendMelting = 1;
    expected.meltingStartTemp = 450;
    expected.sampleVolume = 0; // not in the record
    ExpectSameProfile(read, expected, "round trip");

    // Writing turns any value but 0 into 1, but reading is stricter: a 2 in the record gives 0.
    rec[46] = 2;
    ASSERT_TRUE(read.FromMethodRecord(rec));
    EXPECT_EQ(read.z400Emulation, 0);
    // Byte 43 is ignored on reading, so the volume stays 0 whatever it holds.
    rec[43] = 99;
    ASSERT_TRUE(read.FromMethodRecord(rec));
    EXPECT_EQ(read.sampleVolume, 0u);
}

TEST(CSHThermalProtocol, ReadingStartsFromAFreshProfile)
{
    // Holds more stages and steps than the record below, and melting switched on, so anything the
    // read fails to reset is seen by ExpectSameProfile.
    CSHThermalProtocol p = Profile([](TAGTPROTOCOL& q) {
        AddStage(q, 2, {Step(1, 1), Step(2, 2), Step(3, 3)});
        AddStage(q, 3, {Step(4, 4), Step(5, 5)});
        q.appendMelting = 1;
        q.z400Emulation = 0;
    });
    // One stage of two steps. The first step entry has ramp 0, which must read as 100; the second
    // has type 9 in place of 3, so its values are not taken although the step count stays 2.
    Record rec = Golden(1, 1, {{2, 0, 7, 2, 0, 0, 0, 0, 0, 0},
                               {3, 0, 10, 0, 0x20, 0x03, 0, 0, 0, 0},
                               {9, 0, 11, 0, 0x21, 0x03, 0, 0, 0, 50}});
    ASSERT_TRUE(p.FromMethodRecord(rec));
    TAGTPROTOCOL expected;
    AddStage(expected, 7, {Step(800, 10, 100), TAGTSTEP{}}); // a step entry of another type leaves its slot fresh
    ExpectSameProfile(p, expected, "fresh");
}

TEST(CSHThermalProtocol, StageEntriesOfAnotherTypeKeepNoSteps)
{
    // Type 7 with step count 3: the count is not taken, the next entry is the
    // next stage.
    Record rec = Golden(2, 0, {{7, 0, 4, 3, 0, 0, 0, 0, 0, 0}, {2, 0, 6, 1, 0, 0, 0, 0, 0, 0},
                               {3, 0, 5, 0, 0x84, 0x03, 0, 0, 0, 100}});
    CSHThermalProtocol p;
    ASSERT_TRUE(p.FromMethodRecord(rec));
    TAGTPROTOCOL expected;
    // The repetitions 4 are taken from the type 7 entry; its step count is not. Had the 3 been
    // used, the walk would have skipped the entry of the second stage.
    AddStage(expected, 4, {});
    AddStage(expected, 6, {Step(900, 5)});
    expected.z400Emulation = 0;
    ExpectSameProfile(p, expected, "type 7");
}

// A record that fills the 49 entries to the last: melting entry at 45, its
// steps up to 48.
Record FullRecord()
{
    CSHThermalProtocol p;
    // 9 stages of 4 steps (45 entries), then the melting stage (4 entries).
    for (int s = 0; s < 9; ++s)
        AddStage(p, 2, {Step(950, 1), Step(600, 2), Step(700, 3), Step(800, 4)});
    p.appendMelting = 1;
    Record r;
    // EXPECT and not ASSERT, since ASSERT returns without a value and so cannot stand in a
    // function that returns a record.
    EXPECT_TRUE(p.ToMethodRecord(r));
    return r;
}

TEST(CSHThermalProtocol, RefusesCorruptRecords)
{
    // Overwrites entry i in place, leaving the other entries and the stage count in byte 0 as they
    // were.
    auto entry = [](Record& r, int i, Entry e) { std::copy(e.begin(), e.end(), r.begin() + 48 + 10 * i); };
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> record;
    } cases[] = {
        {"empty TPro", [] { return std::vector<uint8_t>(); }},
        {"537 bytes", [] { return std::vector<uint8_t>(537, 0); }},
        {"539 bytes", [] {
             // One byte too long with a valid record in front, so the size alone is the reason for
             // refusal.
             Record r = Golden(0, 1, {});
             std::vector<uint8_t> v(r.begin(), r.end());
             v.push_back(0);
             return v;
         }},
        {"255 stages of zeros", [] {
             Record r = Golden(255, 1, {});
             return std::vector<uint8_t>(r.begin(), r.end());
         }},
        {"255 stages of one entry each", [&] {
             // The 49 stage entries are well formed and have no steps; it is the count of 255 that
             // would lead the walk out of the record and out of the stage array.
             Record r = Golden(255, 1, {});
             for (int i = 0; i < 49; ++i)
                 entry(r, i, {2, 0, 1, 0, 0, 0, 0, 0, 0, 0});
             return std::vector<uint8_t>(r.begin(), r.end());
         }},
        {"18 stages without melting", [&] {
             // The 18 entries lie well inside the 49, so this case tests the limit of 17 stages by
             // itself.
             Record r = Golden(18, 1, {});
             for (int i = 0; i < 18; ++i)
                 entry(r, i, {2, 0, 1, 0, 0, 0, 0, 0, 0, 0});
             return std::vector<uint8_t>(r.begin(), r.end());
         }},
        {"a stage of 10 steps", [] {
             // Needs 11 entries, which would fit; the limit of 9 steps in a stage is what refuses
             // it.
             Record r = Golden(1, 1, {{2, 0, 1, 10, 0, 0, 0, 0, 0, 0}});
             return std::vector<uint8_t>(r.begin(), r.end());
         }},
        {"steps past entry 48", [&] {
             Record r = FullRecord();
             r[0] = 10;
             // Nine steps after entry 45 would take entries 46 to 54, while the last one is 48.
             // The step count itself is allowed.
             entry(r, 45, {2, 0, 1, 9, 0, 0, 0, 0, 0, 0});
             return std::vector<uint8_t>(r.begin(), r.end());
         }},
        {"a stage entry past entry 48", [&] {
             Record r = FullRecord();
             r[0] = 11; // nine stages, a tenth at 45 with 3 steps, an eleventh at 49
             entry(r, 45, {2, 0, 1, 3, 0, 0, 0, 0, 0, 0});
             return std::vector<uint8_t>(r.begin(), r.end());
         }},
        {"melting stage entry at 47", [&] {
             // The stage at 45 takes one step at 46, which puts the melting entry at 47. Its
             // second step, the one that holds the start temperature, would be entry 49 and
             // outside the record. In the full record the melting entry is at 45 and that step at
             // 47.
             Record r = FullRecord();
             entry(r, 45, {2, 0, 1, 1, 0, 0, 0, 0, 0, 0});
             entry(r, 46, {3, 0, 1, 0, 0x84, 0x03, 0, 0, 0, 100});
             entry(r, 47, {2, 0, 0, 1, 0, 0, 0, 0, 0, 0});
             r[0] = 11;
             return std::vector<uint8_t>(r.begin(), r.end());
         }},
        {"melting stage entry at 48", [&] {
             Record r = FullRecord();
             // Two steps take entries 46 and 47, so the eleventh stage entry is 48, the last one,
             // with no entry left after it for the start temperature.
             entry(r, 45, {2, 0, 1, 2, 0, 0, 0, 0, 0, 0});
             entry(r, 48, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0});
             r[0] = 11;
             return std::vector<uint8_t>(r.begin(), r.end());
         }},
    };

    // The values differ from those of a fresh profile, so a refused read that had reset or partly
    // filled the profile would be noticed.
    const CSHThermalProtocol before = Profile([](TAGTPROTOCOL& p) {
        AddStage(p, 3, {Step(950, 5), Step(550, 30)});
        p.sampleVolume = 20;
        p.appendMelting = 1;
        p.meltingStartTemp = 300;
    });
    for (const Case& c : cases) {
        // A new copy for each case, so one failure does not spoil the cases after it.
        CSHThermalProtocol p = before;
        const std::vector<uint8_t> bytes = c.record();
        EXPECT_FALSE(p.FromMethodRecord(bytes)) << c.what;
        ExpectSameProfile(p, before, c.what);
    }

    // The same walk that stays inside is taken: the full record reads.
    CSHThermalProtocol p;
    const Record full = FullRecord();
    ASSERT_TRUE(p.FromMethodRecord(full));
    // The record counts 10 stages, but the melting stage comes back as appendMelting and
    // meltingStartTemp and not as an entry in stages.
    EXPECT_EQ(p.stageCount, 9u);
    EXPECT_EQ(p.appendMelting, 1u);
    EXPECT_EQ(p.meltingStartTemp, 600);
}

TEST(CSHThermalProtocol, RefusesProfilesTheRecordCannotHold)
{
    // Profiles are held as fill functions so that a case can also set counts that AddStage cannot
    // produce within the arrays. For repetitions 256 the low byte is 0, which in a stage entry
    // marks the melting stage; the profile is refused, where 300 is stored as 44.
    struct Case {
        const char* what;
        std::function<void(TAGTPROTOCOL&)> fill;
    } cases[] = {
        {"50 entries",
         [](TAGTPROTOCOL& p) {
             // Nine stages of 1 + 4 entries make 45; the empty stage below adds 1 and the melting
             // stage 4, one more than the record holds.
             for (int s = 0; s < 9; ++s)
                 AddStage(p, 2, {Step(950, 1), Step(600, 2), Step(700, 3), Step(800, 4)});
             AddStage(p, 1, {});
             p.appendMelting = 1; // 46 + 4
         }},
        {"17 full stages", [](TAGTPROTOCOL& p) {
             for (int s = 0; s < 17; ++s) {
                 AddStage(p, 1, {});
                 // Raises the count without filling the steps, which keep their defaults. Both
                 // array limits are kept here, but 17 * 10 = 170 entries are needed.
                 p.stages[s].stepCount = 9;
             }
         }},
        {"18 stages", [](TAGTPROTOCOL& p) { p.stageCount = 18; }},
        {"10 steps", [](TAGTPROTOCOL& p) {
             AddStage(p, 1, {});
             p.stages[0].stepCount = 10;
         }},
        {"repetitions 256 would read as melting", [](TAGTPROTOCOL& p) { AddStage(p, 256, {Step(950, 1)}); }},
    };
    for (const Case& c : cases) {
        CSHThermalProtocol p = Profile(c.fill);
        Record r;
        EXPECT_FALSE(p.ToMethodRecord(r)) << c.what;
    }
    // 49 entries exactly fit.
    CSHThermalProtocol fits = Profile([](TAGTPROTOCOL& p) {
        // The same 45 entries with the melting stage's 4, and no empty stage between them: 49.
        for (int s = 0; s < 9; ++s)
            AddStage(p, 2, {Step(950, 1), Step(600, 2), Step(700, 3), Step(800, 4)});
        p.appendMelting = 1;
    });
    Record r;
    EXPECT_TRUE(fits.ToMethodRecord(r));
    EXPECT_EQ(CSHThermalProtocol::FindFreeEntry(r), 49);
}

TEST(CSHThermalProtocol, EntryBuilding)
{
    CSHThermalProtocol p;
    Record r;
    // Filled with 0xAA to show that BeginMethodRecord clears the names and the entries and does
    // not rely on a zeroed record.
    r.fill(0xAA);
    CSHThermalProtocol::BeginMethodRecord("", "a-long-user", CSHThermalProtocol::kFirstStamp,
                                          CSHThermalProtocol::kSecondStamp, r);
    // The name field covers bytes 1 to 17: up to 16 characters and a closing zero.
    for (int i = 1; i <= 17; ++i)
        EXPECT_EQ(r[i], 0) << i;
    // The user name is cut to 6 characters in bytes 18 to 23, so byte 24 stays free for the
    // closing zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[18]), 6), "a-long");
    EXPECT_EQ(r[24], 0);
    for (std::size_t i = 48; i < r.size(); ++i)
        ASSERT_EQ(r[i], 0) << i;

    CSHThermalProtocol::BeginMethodRecord(std::string(40, 'n'), "u", CSHThermalProtocol::kFirstStamp,
                                          CSHThermalProtocol::kSecondStamp, r);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[1]), 16), std::string(16, 'n'));
    EXPECT_EQ(r[17], 0);
    EXPECT_EQ(r[18], 'u');

    EXPECT_EQ(CSHThermalProtocol::FindFreeEntry(r), 0);
    // AddStageEntry comes first, because AddStepEntry counts its step in the stage entry that
    // m_nStageEntry points to. The three calls take entries 0, 1 and 2, so the second stage entry
    // is number 2.
    ASSERT_TRUE(p.AddStageEntry(5, r));
    ASSERT_TRUE(p.AddStepEntry(Step(950, 1, 0), r));
    ASSERT_TRUE(p.AddStageEntry(6, r));
    EXPECT_EQ(p.m_nStageEntry, 2);
    EXPECT_EQ(r[0], 2);
    // Byte 3 of entry 0, the step count of the first stage, raised by the one AddStepEntry call.
    EXPECT_EQ(r[48 + 3], 1);
    EXPECT_EQ(r[48 + 10 + 9], 0) << "AddStepEntry stores the ramp as given, cut to 100";
    EXPECT_EQ(CSHThermalProtocol::FindFreeEntry(r), 3);

    // Fill to the end: the stage count goes up even when no entry is free.
    while (p.AddStepEntry(Step(1, 1), r)) {
    }
    EXPECT_EQ(CSHThermalProtocol::FindFreeEntry(r), 49);
    EXPECT_FALSE(p.AddStageEntry(1, r));
    // Counts the stage that was refused as well, which is why a record is to be discarded once a
    // builder has returned false.
    EXPECT_EQ(r[0], 3);
    // Step count of the stage at entry 2: its steps fill entries 3 to 48, which is 46. The refused
    // call did not raise it.
    EXPECT_EQ(r[48 + 20 + 3], 46);
}

// An in-memory document: the chunk and the volume, and whether they were
// written.
class FakeDocument : public IThermalProgramStore {
public:
    bool hasChunk = false;
    std::vector<uint8_t> chunk;
    int volume = 0;
    int writes = 0;
    // A value other than 0 makes ReplaceThermocycleProgram fail with that code and leave the chunk
    // as it was.
    int replaceAnswer = 0;

    int GetSampleVolume() override { return volume; }
    int SetSampleVolume(int v) override
    {
        // Counts calls and not changes, so writing a value equal to the old one is noticed too.
        ++writes;
        volume = v & 0xFFFF;
        return 0;
    }
    int GetThermocycleProgramInfo(std::vector<uint8_t>& bytes) override
    {
        if (!hasChunk)
            return -300;
        bytes = chunk;
        return 0;
    }
    int ReplaceThermocycleProgram(std::span<const uint8_t> bytes) override
    {
        // Counted before the refusal below, so a failed attempt also shows in writes.
        ++writes;
        if (replaceAnswer != 0)
            return replaceAnswer;
        hasChunk = true;
        chunk.assign(bytes.begin(), bytes.end());
        return 0;
    }
};

TEST(CSHThermalProtocol, TransferKeepsTheVolumeInTheDocument)
{
    CSHThermalProtocol p = Profile([](TAGTPROTOCOL& q) {
        AddStage(q, 40, {Step(950, 15), Step(600, 60)});
        q.sampleVolume = 25;
    });
    // The cast is needed because a bare nullptr would fit both Transfer overloads.
    EXPECT_FALSE(p.Transfer(true, static_cast<IThermalProgramStore*>(nullptr)));
    EXPECT_FALSE(p.Transfer(false, static_cast<IThermalProgramStore*>(nullptr)));

    FakeDocument doc;
    ASSERT_TRUE(p.Transfer(true, &doc));
    EXPECT_EQ(doc.volume, 25);
    ASSERT_EQ(doc.chunk.size(), 538u);
    // The volume of 25 travels beside the record, whose own byte 43 keeps its fixed 50.
    EXPECT_EQ(doc.chunk[43], 50);

    CSHThermalProtocol back;
    ASSERT_TRUE(back.Transfer(false, &doc));
    ExpectSameProfile(back, p, "through the document");
    EXPECT_EQ(back.sampleVolume, 25u);

    // A profile needing 50 entries changes nothing of the document.
    CSHThermalProtocol tooBig = Profile([](TAGTPROTOCOL& q) {
        // Ten stages of 1 + 4 entries make 50. The volume of 99 differs from the stored 25, so
        // writing it before the conversion had succeeded would show.
        for (int s = 0; s < 10; ++s)
            AddStage(q, 2, {Step(950, 1), Step(600, 2), Step(700, 3), Step(800, 4)});
        q.sampleVolume = 99;
    });
    const std::vector<uint8_t> kept = doc.chunk;
    const int writes = doc.writes;
    EXPECT_FALSE(tooBig.Transfer(true, &doc));
    EXPECT_EQ(doc.chunk, kept);
    EXPECT_EQ(doc.volume, 25);
    EXPECT_EQ(doc.writes, writes);

    // A chunk the document could not replace is no success, and the volume
    // is then left alone.
    doc.replaceAnswer = -200;
    EXPECT_FALSE(p.Transfer(true, &doc));
    EXPECT_EQ(doc.volume, 25);
}

TEST(CSHThermalProtocol, FailedReadsLeaveTheProfile)
{
    const CSHThermalProtocol before = Profile([](TAGTPROTOCOL& q) {
        AddStage(q, 3, {Step(950, 5)});
        q.sampleVolume = 30;
    });
    struct Case {
        const char* what;
        bool hasChunk;
        std::vector<uint8_t> chunk;
    } cases[] = {
        {"no TPro", false, {}},
        {"TPro of length 0", true, {}},
        {"TPro of 600 bytes", true, std::vector<uint8_t>(600, 0)},
    };
    for (const Case& c : cases) {
        FakeDocument doc;
        doc.hasChunk = c.hasChunk;
        doc.chunk = c.chunk;
        // Differs from the profile's 30, so a read that took the volume and then failed on the
        // chunk would be caught.
        doc.volume = 70;
        CSHThermalProtocol p = before;
        EXPECT_FALSE(p.Transfer(false, &doc)) << c.what;
        ExpectSameProfile(p, before, c.what);
    }
}

// ---------------------------------------------------------------- a real document

class ThermalDocumentTest : public orvex::testing::TempRootTest {
protected:
    std::string Path(const char* name = "run.kvr") const { return (Base() / name).string(); }

    // The document saved and read into a fresh one.
    void Reopen(KVR2FileManager& doc, KVR2FileManager& back, const char* name = "run.kvr")
    {
        // Closes the round trip through the file: a failed save ends this helper before the read
        // is tried.
        ASSERT_EQ(doc.SaveToFile(Path(name).c_str(), false), 0);
        ASSERT_EQ(back.ReadFromFile(Path(name).c_str(), false), 0);
    }
};

// The profile as the chunk walker lists a thermal program.
std::string Listing(const TAGTPROTOCOL& p)
{
    std::ostringstream out;
    out << "program stages " << p.stageCount << " z400 " << (p.z400Emulation != 0 ? 1 : 0) << " melting "
        << int(p.appendMelting) << " start " << p.meltingStartTemp << "\n";
    for (int s = 0; s < p.stageCount && s < kMaxThermalStages; ++s) {
        const TAGTCYCLE& c = p.stages[s];
        out << "stage " << s << " repetitions " << c.repetitions << " steps " << c.stepCount << "\n";
        for (int k = 0; k < c.stepCount && k < kMaxThermalSteps; ++k) {
            const TAGTSTEP& t = c.steps[k];
            // Prints the low byte of the extension temperature as a signed number, since that is
            // all the record keeps: 0xFB gives -5.
            out << "step " << k << " hold " << t.holdTime << " temperature " << t.temperature << " extension "
                << t.extensionTime << " " << int(static_cast<int8_t>(t.extensionTemp & 0xFF)) << " ramp " << t.ramp
                << "\n";
        }
    }
    return out.str();
}

std::string WalkerListing(const std::string& file)
{
    // KVR_WALKER is a string literal set by the build and joined to its neighbours at compile
    // time; the quotes keep a path with spaces in one argument.
    const std::string command = "/usr/bin/python3 '" KVR_WALKER "' --tpro '" + file + "'";
    const orvex::testing::CommandResult r = orvex::testing::RunCommand(command);
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
}

TEST_F(ThermalDocumentTest, VolumeAndProgramThroughASavedDocument)
{
    CSHThermalProtocol p = Profile([](TAGTPROTOCOL& q) {
        AddStage(q, 40, {Step(950, 15), Step(600, 60)});
        q.sampleVolume = 25;
    });
    KVR2FileManager doc;
    EXPECT_FALSE(p.Transfer(true, static_cast<KVR2FileManager*>(nullptr)));
    ASSERT_TRUE(p.Transfer(true, &doc));
    KVR2FileManager back;
    Reopen(doc, back);
    EXPECT_EQ(back.GetSampleVolume(), 25);
    ThermocycleProgram stored;
    ASSERT_EQ(back.GetThermocycleProgramInfo(&stored), 0);
    // The length is asserted before byte 43 is read, so a short or absent buffer ends the test
    // first.
    ASSERT_EQ(stored.m_Length, 538u);
    EXPECT_EQ(stored.m_Bytes[43], 50);
    CSHThermalProtocol read;
    ASSERT_TRUE(read.Transfer(false, &back));
    ExpectSameProfile(read, p, "through a saved document");
    EXPECT_EQ(read.sampleVolume, 25u);

    // A document without a program leaves the profile as it was.
    KVR2FileManager none;
    // A copy, because p is still needed as the reference in the comparison.
    CSHThermalProtocol kept = p;
    EXPECT_FALSE(kept.Transfer(false, &none));
    ExpectSameProfile(kept, p, "no program");
}

TEST_F(ThermalDocumentTest, AProfileOfFiftyEntriesLeavesTheDocument)
{
    CSHThermalProtocol good = Profile([](TAGTPROTOCOL& q) {
        AddStage(q, 3, {Step(950, 5)});
        q.sampleVolume = 20;
    });
    KVR2FileManager doc;
    ASSERT_TRUE(good.Transfer(true, &doc));
    // Taken before the refused transfer, as the reference for the bytes read back at the end.
    ThermocycleProgram before;
    ASSERT_EQ(doc.GetThermocycleProgramInfo(&before), 0);

    // Five stages of nine steps: 50 entries, one more than the record holds.
    CSHThermalProtocol tooBig = Profile([](TAGTPROTOCOL& q) {
        for (int s = 0; s < 5; ++s)
            AddStage(q, 2, {Step(950, 1), Step(600, 2), Step(700, 3), Step(800, 4), Step(900, 5), Step(610, 6),
                            Step(620, 7), Step(630, 8), Step(640, 9)});
        q.sampleVolume = 99;
    });
    EXPECT_FALSE(tooBig.Transfer(true, &doc));
    KVR2FileManager back;
    // Saved and read again after the refusal, so the check covers what reaches the file and not
    // just what is in memory.
    Reopen(doc, back);
    ThermocycleProgram after;
    ASSERT_EQ(back.GetThermocycleProgramInfo(&after), 0);
    ASSERT_EQ(after.m_Length, before.m_Length);
    // Lengths were found equal just above, which this three-iterator form of std::equal relies on.
    EXPECT_TRUE(std::equal(after.m_Bytes.get(), after.m_Bytes.get() + after.m_Length, before.m_Bytes.get()));
    EXPECT_EQ(back.GetSampleVolume(), 20);
}

TEST_F(ThermalDocumentTest, TheWalkerReadsEachProgramAsTheProfile)
{
    const std::vector<std::pair<const char*, CSHThermalProtocol>> cases = {
        {"two stages, ramp 0", Profile([](TAGTPROTOCOL& q) {
             AddStage(q, 1, {Step(950, 600, 0)});
             AddStage(q, 40, {Step(950, 15), Step(600, 60)});
         })},
        {"melting", Profile([](TAGTPROTOCOL& q) {
             AddStage(q, 1, {Step(500, 120)});
             q.appendMelting = 1;
             q.meltingStartTemp = 650;
         })},
        {"a stage of repetitions 0 and 300 repetitions", Profile([](TAGTPROTOCOL& q) {
             AddStage(q, 0, {Step(950, 10)});
             AddStage(q, 300, {Step(950, 0xABCD, 150, -5, static_cast<int16_t>(0xFFFB))});
             q.z400Emulation = 0;
         })},
        {"no stages", Profile([](TAGTPROTOCOL&) {})},
        {"seventeen stages", Profile([](TAGTPROTOCOL& q) {
             // Reaches the limit of 17 stages with 16 * 2 + 3 = 35 entries, so the stage count is
             // at its maximum while the entries are not.
             for (int s = 0; s < 16; ++s)
                 AddStage(q, static_cast<uint16_t>(s + 1), {Step(static_cast<uint16_t>(500 + s), 3)});
             AddStage(q, 17, {Step(600, 1), Step(610, 2)});
         })},
    };
    int n = 0;
    for (const auto& [what, profile] : cases) {
        SCOPED_TRACE(what);
        // Copied because Transfer is not const, while the cases are.
        CSHThermalProtocol p = profile;
        KVR2FileManager doc;
        ASSERT_TRUE(p.Transfer(true, &doc));
        const std::string name = "walk" + std::to_string(n++) + ".kvr";
        KVR2FileManager back;
        Reopen(doc, back, name.c_str());
        CSHThermalProtocol converted;
        ASSERT_TRUE(converted.Transfer(false, &back));
        // The expected listing comes from the profile read back and not from the one written,
        // since writing changes some values: ramp 0 becomes 100, 300 repetitions become 44 and a
        // stage of repetitions 0 disappears.
        EXPECT_EQ(WalkerListing(Path(name.c_str())), Listing(converted));
    }
}

} // namespace
