// The method record: built from a profile in the cycler's byte order,
// checked before it goes, and sent as message 18.
#include "TCZ500Control.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kEntries = CSHThermalProtocol::kMethodEntries;
constexpr int kHead = static_cast<int>(CSHThermalProtocol::kMethodHeadSize);
constexpr int kEntrySize = static_cast<int>(CSHThermalProtocol::kMethodEntrySize);
constexpr uint8_t kStage = 2, kStep = 3, kOtherStep = 4;
constexpr int kMaxHold = 5940;

// The record starts out zeroed, so an entry not yet written has type 0 and ends the list.
bool IsListed(uint8_t type) { return type == kStage || type == kStep || type == kOtherStep; }
bool IsStep(uint8_t type) { return type == kStep || type == kOtherStep; }

const uint8_t* Entry(const TCMethodRecord& r, int i) { return r.data() + kHead + i * kEntrySize; }

// Text into a field: when it fits it keeps its terminator, a longer one is
// cut to the field without one, an empty one leaves the field zero.
void PutName(uint8_t* field, size_t size, const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    if (length == 0)
        return;
    // For Msmall this copies 7 bytes, the zero included.
    std::memcpy(field, text, std::min(length + 1, size));
}

// Codes 4 to 10 (or 11 to 17 with base 11) for a stamp's fields.
int StampCode(const uint8_t* s, int base)
{
    const bool bad[7] = {s[0] > 99, s[1] == 0 || s[1] > 12, s[2] == 0 || s[2] > 31, s[3] > 2,
                         s[4] > 23, s[5] > 59, s[6] > 59};
    // The first bad byte decides the code: a 13 in byte 1 gives 5 for the first stamp (base 4) and
    // 12 for the second (base 11).
    for (int i = 0; i < 7; ++i)
        if (bad[i])
            return base + i;
    return 0;
}

} // namespace

// Starts the record afresh and must run before a stage or step is added. Bytes 17 and 24, right
// behind the two names, stay zero, so even a name cut to its field is terminated; _validateMethod
// insists on both. A null stamp leaves its bytes zero, which validation refuses.
bool TCZ500Control::_beginMethod(const char* name, const char* user, const uint8_t* stamp1, const uint8_t* stamp2)
{
    if (!m_method)
        m_method = std::make_unique<TCMethodRecord>();
    TCMethodRecord& r = *m_method;
    r.fill(0);
    PutName(&r[1], 16, name);
    PutName(&r[18], 6, user);
    if (stamp1)
        std::memcpy(&r[25], stamp1, 9);
    if (stamp2)
        std::memcpy(&r[34], stamp2, 9);
    r[43] = 50;
    z500::PutU16(&r[44], static_cast<uint16_t>(m_statusWord));
    m_stageEntry = -1;
    return true;
}

// Finds the next free entry by hopping from stage to stage, each hop being the stage's step count
// plus 1: one stage of two steps gives 3. A stage counted in byte 0 but not yet written has type 0
// and moves nothing, so _addStage can raise the count before it asks.
int TCZ500Control::_countEntries() const
{
    if (!m_method)
        return 0;
    const TCMethodRecord& r = *m_method;
    int i = 0;
    for (int s = 0; s < r[0]; ++s)
        if (i < kEntries && Entry(r, i)[0] == kStage)
            i += Entry(r, i)[3] + 1;
    return i;
}

bool TCZ500Control::_addStage(int repetitions)
{
    if (!m_method || repetitions == 0)
        return false;
    TCMethodRecord& r = *m_method;
    ++r[0];
    const int i = _countEntries();
    if (i >= kEntries)
        return false;
    uint8_t* e = r.data() + kHead + i * kEntrySize;
    std::memset(e, 0, kEntrySize);
    e[0] = kStage;
    e[2] = static_cast<uint8_t>(repetitions);
    // Remembered so that _addStep knows which stage's step count to raise.
    m_stageEntry = i;
    return true;
}

bool TCZ500Control::_addStep(uint16_t hold, uint16_t temperature, int16_t extensionTime, uint8_t extensionTemp,
                             uint16_t ramp)
{
    // A step needs its stage: counting it into another entry would corrupt
    // the record.
    if (!m_method || m_stageEntry < 0)
        return false;
    TCMethodRecord& r = *m_method;
    const int i = _countEntries();
    if (i >= kEntries)
        return false;
    CSHThermalProtocol::WriteStepEntry(r.data() + kHead + i * kEntrySize, hold, temperature, extensionTime,
                                       extensionTemp, ramp, CSHThermalProtocol::ByteOrder::Big);
    // Raised only after the free entry was looked up; raised before, the lookup would land one
    // entry too far.
    ++r[kHead + m_stageEntry * kEntrySize + 3];
    return true;
}

void TCZ500Control::_setEmulation(bool on)
{
    if (m_method)
        (*m_method)[46] = on ? 1 : 0;
}

// Fills the record from the profile and stops at the first stage or step that is refused. Stages
// with 0 repetitions are left out. Value ranges are not checked here but in _validateMethod.
bool TCZ500Control::_buildMethod(const TAGTPROTOCOL& p)
{
    _beginMethod("Msmall", "martn", CSHThermalProtocol::kFirstStamp.data(), CSHThermalProtocol::kSecondStamp.data());
    (*m_method)[43] = static_cast<uint8_t>(p.sampleVolume & 0xFF);
    bool ok = true;
    const int stages = std::min<int>(p.stageCount, kMaxThermalStages);
    for (int s = 0; ok && s < stages; ++s) {
        const TAGTCYCLE& stage = p.stages[s];
        if (stage.repetitions == 0)
            continue;
        // Only the low byte fits the record, so 256 repetitions become 0 and _addStage refuses
        // them.
        ok = _addStage(stage.repetitions & 0xFF);
        const int steps = std::min<int>(stage.stepCount, kMaxThermalSteps);
        for (int k = 0; ok && k < steps; ++k) {
            const TAGTSTEP& t = stage.steps[k];
            ok = _addStep(t.holdTime, t.temperature, t.extensionTime, static_cast<uint8_t>(t.extensionTemp & 0xFF),
                          static_cast<uint16_t>(t.ramp & 0xFF));
        }
    }
    if (ok && p.appendMelting) {
        const uint16_t start = static_cast<uint16_t>(p.meltingStartTemp);
        // Melting takes one stage and three steps: 95.0 degrees, the start temperature, then 35.0
        // degrees above it at ramp 3 instead of 100. A start of 600 (60.0) ends at 950 (95.0).
        ok = _addStage(1) && _addStep(15, 950, 0, 0, 100) && _addStep(20, start, 0, 0, 100) &&
             _addStep(20, static_cast<uint16_t>(start + 350), 0, 0, 3);
    }
    _setEmulation(p.z400Emulation == 1);
    return ok;
}

// Counts by entry type alone, ignoring the stages' step counts, so _validateMethod can hold the
// two against each other.
int TCZ500Control::ListedEntries() const
{
    if (!m_method)
        return 0;
    int n = 0;
    while (n < kEntries && IsListed(Entry(*m_method, n)[0]))
        ++n;
    return n;
}

// Sends the head and the listed entries but not the empty rest. The reply is good only if exactly
// a frame's overhead was read. The wait falls under the lock, so no other exchange that takes it
// starts meanwhile.
int TCZ500Control::_sendMethod()
{
    if (!m_method)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(m_exchangeMutex);
    const int frame = _buildCommand(TC_SEND_METHOD, m_method->data(), kHead + ListedEntries() * kEntrySize);
    const int read = _sendCommand(frame, z500::kFrameOverhead);
    Wait(500);
    return read == z500::kFrameOverhead ? 0 : -1;
}

// Returns 0 for a good record, otherwise the code of the first problem found. The layout is
// checked before the values, since the value checks rely on entries being where the counts say.
int TCZ500Control::_validateMethod() const
{
    if (!m_method)
        return 1;
    const TCMethodRecord& r = *m_method;
    if (r[0] == 0 || r[0] >= kEntries)
        return 1;
    if (r[17] != 0)
        return 2;
    if (r[24] != 0)
        return 3;
    if (int code = StampCode(&r[25], 4))
        return code;
    if (int code = StampCode(&r[34], 11))
        return code;
    const int listed = ListedEntries();
    if (listed == 0)
        return 18;
    if (Entry(r, 0)[0] != kStage)
        return 19;
    int stageEntries = 0;
    for (int i = 0; i < listed; ++i)
        stageEntries += Entry(r, i)[0] == kStage;
    if (stageEntries != r[0])
        return 20;
    for (int i = 0; i < listed; ++i) {
        if (Entry(r, i)[0] != kStage)
            continue;
        int steps = 0;
        // Counts the steps up to the next stage. If the stage's own count differed, _countEntries
        // would hop to the wrong entry.
        while (i + 1 + steps < listed && IsStep(Entry(r, i + 1 + steps)[0]))
            ++steps;
        if (steps != Entry(r, i)[3])
            return 21;
    }

    const int used = std::max(listed, _countEntries());
    for (int i = 0; i < std::min(used, kEntries); ++i) {
        const uint8_t* e = Entry(r, i);
        if (e[0] == kStage) {
            if (e[3] == 0 || e[3] > 7)
                return 22;
            if (e[2] == 0 || e[2] > 99)
                return 23;
            if (e[3] == 1 && e[2] != 1)
                return 24;
        } else if (e[0] == kStep) {
            const int hold = z500::GetU16(e + 2);
            if (hold > kMaxHold)
                return 31;
            // 5940 seconds is 99:00 and has codes of its own, 29 in the last entry and 30 earlier;
            // 5939 passes.
            if (hold == kMaxHold)
                return i == listed - 1 ? 29 : 30;
            const int temperature = z500::GetU16(e + 4);
            if (temperature < 40 || temperature > 999)
                return 28;
            // The cast restores the sign: two bytes read as 65531 mean -5. The limit of 599
            // seconds is 9:59.
            const int extensionTime = static_cast<int16_t>(z500::GetU16(e + 6));
            if (extensionTime < -599 || extensionTime > 599)
                return 33;
            const int extensionTemp = static_cast<int8_t>(e[8]);
            if (extensionTemp < -99 || extensionTemp > 99)
                return 27;
            if (e[9] == 0 || e[9] > 100)
                return 26;
        } else if (e[0] != kOtherStep) {
            return 32;
        }
    }
    return 0;
}
