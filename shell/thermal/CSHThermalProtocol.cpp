/*
 * Converts a thermal profile to and from a fixed-size method record and moves it between this
 * object and a document. The record is a head followed by equal-sized entries: each stage entry is
 * followed directly by its step entries and counts them in its byte 3. Writing goes through
 * BeginMethodRecord, then AddStageEntry before the AddStepEntry calls of that stage; the free
 * place is found anew each time from those counts. Reading walks the same chain into a fresh
 * profile. Transfer drives both directions and carries the sample volume beside the record, not in
 * it.
 */
#include "CSHThermalProtocol.h"

#include <algorithm>
#include <cstring>

namespace {

using MethodRecord = CSHThermalProtocol::MethodRecord;

// The name fills bytes 1 to 16 and the user 18 to 23, which leaves 17 and 24 as closing zeros. The
// stamps have nine bytes each: 25 + 9 = 34 and 34 + 9 = 43, where the volume is.
constexpr std::size_t kStageCountOffset = 0;
constexpr std::size_t kNameOffset = 1;
constexpr std::size_t kNameSize = 16;
constexpr std::size_t kUserOffset = 18;
constexpr std::size_t kUserSize = 6;
constexpr std::size_t kFirstStampOffset = 25;
constexpr std::size_t kSecondStampOffset = 34;
constexpr std::size_t kVolumeOffset = 43;
constexpr std::size_t kEmulationOffset = 46;
constexpr std::size_t kFlagsOffset = 47;

// The stored record always says 50: the document keeps the real volume.
constexpr uint8_t kStoredVolume = 50;

// Byte 0 of an entry tells its kind. A cleared entry has 0 there, which is how the end of the
// chain is recognised.
constexpr uint8_t kStageEntry = 2;
constexpr uint8_t kStepEntry = 3;

// The dissociation segment: denature, then ramp slowly from the start
// temperature to 35.0 degrees above it.
constexpr uint16_t kMeltDenatureTemp = 950;
// Temperatures are in tenths of a degree.
constexpr uint16_t kMeltSpan = 350;
constexpr uint8_t kMeltRamp = 3;

constexpr std::size_t EntryOffset(int entry)
{
    return CSHThermalProtocol::kMethodHeadSize + static_cast<std::size_t>(entry) * CSHThermalProtocol::kMethodEntrySize;
}

// Low byte first: 950 is 0x03B6 and is stored as B6 03.
void PutLE16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put16(uint8_t* p, uint16_t v, CSHThermalProtocol::ByteOrder order)
{
    if (order == CSHThermalProtocol::ByteOrder::Little) {
        PutLE16(p, v);
    } else {
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v & 0xFF);
    }
}

uint16_t GetLE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Copies at most size bytes of text into the field (already zeroed).
void PutText(uint8_t* field, std::size_t size, std::string_view text)
{
    // An empty view may have a null data pointer, which memcpy must not get even for zero bytes.
    if (!text.empty())
        std::memcpy(field, text.data(), std::min(text.size(), size));
}

// Reverses WriteStepEntry for little-endian records. The casts bring the sign back, so a stored
// 0xFF in byte 8 reads as -1, and a ramp of 0 is read as 100.
TAGTSTEP ReadStepEntry(const uint8_t* e)
{
    TAGTSTEP step;
    step.holdTime = GetLE16(e + 2);
    step.temperature = GetLE16(e + 4);
    step.extensionTime = static_cast<int16_t>(GetLE16(e + 6));
    step.extensionTemp = static_cast<int8_t>(e[8]);
    step.ramp = e[9] == 0 ? 100 : e[9];
    return step;
}

} // namespace

void CSHThermalProtocol::BeginMethodRecord(std::string_view name, std::string_view userName, const Stamp& first,
                                           const Stamp& second, MethodRecord& record)
{
    // Clearing everything also marks all entries as free, so the first stage lands in entry 0.
    record.fill(0);
    // A name of 16 bytes or more fills the field; the zero after it ends it.
    PutText(&record[kNameOffset], kNameSize, name);
    PutText(&record[kUserOffset], kUserSize, userName);
    std::copy(first.begin(), first.end(), record.begin() + kFirstStampOffset);
    std::copy(second.begin(), second.end(), record.begin() + kSecondStampOffset);
    record[kVolumeOffset] = kStoredVolume;
    record[kEmulationOffset] = 0;
    record[kFlagsOffset] = 0;
}

// Hops from stage to stage over the steps each one counts: with stages of 2 and 3 steps it goes
// from 0 to 3 to 7. The last hop can pass the end, so callers must compare with >= before using
// the result.
int CSHThermalProtocol::FindFreeEntry(const MethodRecord& record)
{
    int entry = 0;
    while (entry < kMethodEntries && record[EntryOffset(entry)] == kStageEntry)
        entry += record[EntryOffset(entry) + 3] + 1;
    return entry;
}

bool CSHThermalProtocol::AddStageEntry(uint8_t repetitions, MethodRecord& record)
{
    // The count goes up first: a record that then has no room is discarded.
    ++record[kStageCountOffset];
    const int entry = FindFreeEntry(record);
    if (entry >= kMethodEntries)
        return false;
    uint8_t* e = &record[EntryOffset(entry)];
    std::fill(e, e + kMethodEntrySize, uint8_t{0});
    e[0] = kStageEntry;
    e[2] = repetitions;
    // AddStepEntry raises the step count of this entry, so steps belong to the stage added last.
    m_nStageEntry = entry;
    return true;
}

bool CSHThermalProtocol::AddStepEntry(const TAGTSTEP& step, MethodRecord& record)
{
    // The stage's count covers the steps so far, so the free entry is the one right after them.
    const int entry = FindFreeEntry(record);
    if (entry >= kMethodEntries || m_nStageEntry < 0 || m_nStageEntry >= kMethodEntries)
        return false;
    WriteStepEntry(&record[EntryOffset(entry)], step.holdTime, step.temperature, step.extensionTime,
                   static_cast<uint8_t>(step.extensionTemp & 0xFF), step.ramp, ByteOrder::Little);
    // Raised only after the step is written: until then the search has to keep returning this
    // entry.
    ++record[EntryOffset(m_nStageEntry) + 3];
    return true;
}

void CSHThermalProtocol::WriteStepEntry(uint8_t* e, uint16_t hold, uint16_t temperature, int16_t extensionTime,
                                        uint8_t extensionTemp, uint16_t ramp, ByteOrder order)
{
    std::fill(e, e + kMethodEntrySize, uint8_t{0});
    e[0] = kStepEntry;
    Put16(e + 2, hold, order);
    Put16(e + 4, temperature, order);
    Put16(e + 6, static_cast<uint16_t>(extensionTime), order);
    e[8] = extensionTemp;
    // The limit keeps the ramp within its one byte; a plain cast would turn 300 into 44.
    e[9] = static_cast<uint8_t>(std::min<uint16_t>(ramp, 100));
}

// Stops at the first stage or step that does not fit and returns false. The record is then only
// partly filled and must not be used.
bool CSHThermalProtocol::ToMethodRecord(MethodRecord& record)
{
    BeginMethodRecord("Msmall", "martn", kFirstStamp, kSecondStamp, record);

    // A profile from a plug-in may announce more than the record holds.
    bool ok = stageCount <= kMaxThermalStages;
    for (int s = 0; ok && s < stageCount; ++s) {
        const TAGTCYCLE& stage = stages[s];
        // A stage that never runs is left out, and since AddStageEntry does the counting, the
        // stored count leaves it out too.
        if (stage.repetitions == 0)
            continue;
        // Only the low byte is stored; one of 0 would read back as the
        // melting stage and lose the stages after it.
        if (stage.stepCount > kMaxThermalSteps || (stage.repetitions & 0xFF) == 0) {
            ok = false;
            break;
        }
        ok = AddStageEntry(static_cast<uint8_t>(stage.repetitions & 0xFF), record);
        for (int k = 0; ok && k < stage.stepCount; ++k) {
            // Works on a copy, so that filling in the default ramp does not change the profile
            // itself.
            TAGTSTEP step = stage.steps[k];
            if (step.ramp == 0)
                step.ramp = 100;
            ok = AddStepEntry(step, record);
        }
    }

    if (ok && appendMelting != 0) {
        TAGTSTEP denature;
        denature.temperature = kMeltDenatureTemp;
        denature.holdTime = 15;
        TAGTSTEP start;
        start.temperature = static_cast<uint16_t>(meltingStartTemp);
        start.holdTime = 20;
        // The end step takes over the hold of 20 from start. With a start of 600 it ends at 950,
        // that is, 60.0 to 95.0 degrees.
        TAGTSTEP end = start;
        end.temperature = static_cast<uint16_t>(meltingStartTemp + kMeltSpan);
        end.ramp = kMeltRamp;
        // Zero repetitions mark the melting stage for FromMethodRecord, which takes the start
        // temperature from the second step, so the order of the steps matters.
        ok = AddStageEntry(0, record) && AddStepEntry(denature, record) && AddStepEntry(start, record) &&
             AddStepEntry(end, record);
    }

    record[kEmulationOffset] = z400Emulation != 0 ? 1 : 0;
    return ok;
}

bool CSHThermalProtocol::FromMethodRecord(std::span<const uint8_t> record)
{
    // The fixed offsets below rely on this size check; the entries are checked one by one as the
    // walk reaches them.
    if (record.size() != kMethodRecordSize)
        return false;

    // Converted into a fresh profile, so that nothing of an earlier profile
    // stays in slots the record does not fill, and taken over only whole.
    TAGTPROTOCOL p;
    const int announced = record[kStageCountOffset];
    p.stageCount = static_cast<uint16_t>(announced);

    int entry = 0;
    for (int s = 0; s < announced; ++s) {
        if (entry >= kMethodEntries)
            return false;
        const uint8_t* e = &record[EntryOffset(entry)];
        if (e[2] == 0) {
            // The melting stage: its start is the temperature of the second
            // step after it.
            if (entry + 2 >= kMethodEntries)
                return false;
            p.appendMelting = 1;
            p.meltingStartTemp = static_cast<int16_t>(GetLE16(&record[EntryOffset(entry + 2)] + 4));
            // The stored count includes the melting stage, so 3 announced with melting as the last
            // gives 2 stages.
            p.stageCount = static_cast<uint16_t>(announced - 1);
            break;
        }
        // Tested after the melting stage, so a profile with the full number of stages can still
        // have melting behind them.
        if (s >= kMaxThermalStages)
            return false;
        TAGTCYCLE& stage = p.stages[s];
        stage.repetitions = e[2];
        if (e[0] == kStageEntry) {
            if (e[3] > kMaxThermalSteps)
                return false;
            stage.stepCount = e[3];
        }
        for (int k = 0; k < stage.stepCount; ++k) {
            const int stepEntry = entry + 1 + k;
            if (stepEntry >= kMethodEntries)
                return false;
            const uint8_t* se = &record[EntryOffset(stepEntry)];
            if (se[0] == kStepEntry)
                stage.steps[k] = ReadStepEntry(se);
        }
        // Moves past the stage entry and its steps to the next stage, the same hop that
        // FindFreeEntry makes.
        entry += stage.stepCount + 1;
    }
    // The walk limits only the stages it visits. A melting stage met early ends it while the
    // announced count may still be too large.
    if (p.stageCount > kMaxThermalStages)
        return false;

    p.z400Emulation = record[kEmulationOffset] == 1 ? 1 : 0;
    // Assigns only the profile part of this object, and only after every check has passed, so a
    // refused record changes nothing.
    static_cast<TAGTPROTOCOL&>(*this) = p;
    return true;
}

// Returns false without a document or as soon as one step fails; the store's calls report success
// as 0.
bool CSHThermalProtocol::Transfer(bool toDocument, IThermalProgramStore* document)
{
    if (!document)
        return false;

    if (toDocument) {
        MethodRecord record;
        if (!ToMethodRecord(record))
            return false;
        // The volume follows only once the document has accepted the program.
        if (document->ReplaceThermocycleProgram(record) != 0)
            return false;
        return document->SetSampleVolume(sampleVolume) == 0;
    }

    const int volume = document->GetSampleVolume();
    std::vector<uint8_t> bytes;
    if (document->GetThermocycleProgramInfo(bytes) != 0)
        return false;
    if (!FromMethodRecord(bytes))
        return false;
    // Set last, so a load that fails leaves the old volume in place.
    sampleVolume = static_cast<uint16_t>(volume);
    return true;
}
