/*
 * Holds a run's readings as a table of frames, each an array of N well records, and converts that
 * table to and from the big-endian body of a chunk. The well count shapes everything: it is set
 * first, then AllocBody makes the well list, its index and a table of empty slots, and Slot
 * allocates a frame's records on first use. Frames are added without gaps, since a write may go at
 * most one past the counted frames. Changes to frame or well counts end in UpdateSize, and changes
 * to older readings draw a new revision.
 */
#include "AcqData.h"

#include "Endian.h"

#include <algorithm>
#include <atomic>
#include <cstring>

// Reads 8 header words at bytes 0-15 and 32 data words at bytes 16-79, 80 bytes in all, so p must
// have that many.
void DecodeWellRecord(const uint8_t* p, KVR2WellRecord& r)
{
    for (int i = 0; i < 8; ++i)
        r.header[i] = kvr::GetU16BE(p + 2 * i);
    for (int i = 0; i < 32; ++i)
        r.data[i] = kvr::GetU16BE(p + 16 + 2 * i);
    // The record in memory has four more data words than the file; clearing them keeps old values
    // out of a reused record.
    for (int i = 32; i < 36; ++i)
        r.data[i] = 0;
}

// data[32..35] are not written, so they do not survive a round trip through the file.
void EncodeWellRecord(const KVR2WellRecord& r, uint8_t* p)
{
    for (int i = 0; i < 8; ++i)
        kvr::PutU16BE(p + 2 * i, r.header[i]);
    for (int i = 0; i < 32; ++i)
        kvr::PutU16BE(p + 16 + 2 * i, r.data[i]);
}

// The counter is shared by every block in the process and atomic, so two blocks never draw the
// same number, even from different threads. The first value drawn is 1.
void CAcqDataComp::Revise()
{
    static std::atomic<uint64_t> last{0};
    m_Revision = ++last;
}

CAcqDataComp::CAcqDataComp(const char* tag) : CComponent(tag)
{
    Revise();
    UpdateSize();
}

CAcqDataComp::CAcqDataComp(const char* tag, const KVR2FrameData* frame) : CComponent(tag)
{
    Revise();
    if (frame && frame->records && frame->count > 0) {
        m_N = frame->count;
        AllocBody();
        AddFrame(0, frame);
    }
    UpdateSize();
}

CAcqDataComp::CAcqDataComp(const char* tag, const KVR2AcquisitionData* data) : CComponent(tag)
{
    Revise();
    if (data && data->frames && data->count > 0 && data->frames[0].records) {
        m_N = data->frames[0].count;
        AllocBody();
        // Adding at m_FrameCount rather than at f closes the gap a refused frame would leave: with
        // counts 96, 48, 96 the third frame becomes frame 1.
        for (int f = 0; f < data->count; ++f)
            AddFrame(m_FrameCount, &data->frames[f]);
    }
    UpdateSize();
}

CAcqDataComp::CAcqDataComp(const char* tag, const uint16_t* wells, uint16_t n) : CComponent(tag)
{
    Revise();
    SetWellNumbers(wells, n);
    UpdateSize();
}

// With 96 wells and 10 frames the size is 18 + 192 + 80 * 96 * 10 = 77010. The sum is made in 64
// bits and capped, so a huge block cannot wrap round to a small size.
void CAcqDataComp::UpdateSize()
{
    const uint64_t size = PrefixBytes() + uint64_t(kRecordBytes) * m_N * static_cast<uint64_t>(m_FrameCount);
    m_Size = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu));
}

void CAcqDataComp::RebuildIndex()
{
    m_Index.clear();
    for (size_t i = 0; i < m_Wells.size(); ++i)
        m_Index.emplace(m_Wells[i], static_cast<int>(i)); // keeps the first equal entry
}

// Needs m_N and m_Capacity set beforehand. Wells are numbered 1..N until the caller puts in
// others, after which the index must be rebuilt.
void CAcqDataComp::AllocBody()
{
    m_Wells.resize(m_N);
    for (uint16_t i = 0; i < m_N; ++i)
        m_Wells[i] = static_cast<uint16_t>(i + 1);
    RebuildIndex();
    // Slots are made when a frame is first written (zero-filled), so that
    // a damaged count allocates nothing the file does not hold.
    m_Frames.clear();
    m_Frames.resize(m_Capacity);
    m_FrameCount = 0;
    Revise();
}

// m_N, m_Capacity and m_Size stay as they are: ReadBody still needs the size, and a later write
// finds the table empty and calls AllocBody with the kept count.
void CAcqDataComp::FreeBody()
{
    m_Wells.clear();
    m_Index.clear();
    m_Frames.clear();
    m_FrameCount = 0;
    Revise();
}

void CAcqDataComp::CopyFrom(const CComponent* source)
{
    if (!SameTag(source) || source == this)
        return;
    auto* s = dynamic_cast<const CAcqDataComp*>(source);
    if (!s)
        return;
    m_Version = s->m_Version;
    m_N = s->m_N;
    m_StampLength = s->m_StampLength;
    m_Start = s->m_Start;
    m_End = s->m_End;
    m_Capacity = s->m_Capacity;
    m_Wells = s->m_Wells;
    m_Index = s->m_Index;
    m_Frames.clear();
    m_Frames.resize(s->m_Frames.size());
    for (size_t f = 0; f < m_Frames.size(); ++f) {
        if (s->m_Frames[f]) {
            m_Frames[f] = std::make_unique<KVR2WellRecord[]>(m_N);
            std::copy_n(s->m_Frames[f].get(), m_N, m_Frames[f].get());
        }
    }
    m_FrameCount = s->m_FrameCount;
    m_Size = s->m_Size;
    Revise();
}

// With an unchanged count the frames stay and only their columns are renumbered.
void CAcqDataComp::SetWellNumbers(const uint16_t* numbers, uint16_t n)
{
    if (!numbers || n == 0)
        return;
    if (n != m_N || m_Frames.empty()) {
        // Another well count: the frames no longer fit and are dropped.
        m_N = n;
        AllocBody();
    }
    std::copy_n(numbers, n, m_Wells.begin());
    RebuildIndex();
    UpdateSize();
    Revise();
}

int CAcqDataComp::GetWellIndex(uint16_t well) const
{
    auto it = m_Index.find(well);
    return it == m_Index.end() ? -1 : it->second;
}

void CAcqDataComp::GrowToHold(int frame)
{
    if (frame < m_Capacity)
        return;
    // The result always exceeds frame + 1. From 40 slots, frame 40 gives 40 + 40 * (1 / 40 + 1) =
    // 80, and frame 79 gives 120.
    const int capacity = m_Capacity + kCapacityStep * ((frame - m_Capacity + 1) / kCapacityStep + 1);
    m_Frames.resize(capacity);
    m_Capacity = capacity;
}

KVR2WellRecord* CAcqDataComp::Slot(int frame)
{
    auto& slot = m_Frames[frame];
    if (!slot)
        slot = std::make_unique<KVR2WellRecord[]>(m_N); // value-initialised: zero
    return slot.get();
}

bool CAcqDataComp::AddFrame(int index, const KVR2FrameData* frame)
{
    if (m_N == 0 || index < 0 || index > m_FrameCount || !frame || !frame->records || frame->count < m_N)
        return false;
    // Must come before GrowToHold, which trusts m_Capacity and would not notice a table emptied by
    // FreeBody.
    if (m_Frames.empty())
        AllocBody();
    GrowToHold(index);
    // With 5 frames, writing frame 3 changes the revision; rewriting frame 4 or appending frame 5
    // does not.
    if (index < m_FrameCount - 1)
        Revise();
    std::copy_n(frame->records, m_N, Slot(index));
    if (index == m_FrameCount) {
        ++m_FrameCount;
        UpdateSize();
    }
    return true;
}

// An index of -1, as GetWellIndex returns for an unknown well, is refused here.
bool CAcqDataComp::SetRecord(int frame, int index, const KVR2WellRecord& record)
{
    if (frame < 0 || frame > m_FrameCount || index < 0 || index >= m_N)
        return false;
    if (m_Frames.empty())
        AllocBody();
    GrowToHold(frame);
    if (frame < m_FrameCount - 1)
        Revise();
    Slot(frame)[index] = record;
    // A record with header[0] == 0 is stored in the next frame without counting it; it becomes
    // visible once a later record there holds a reading.
    if (frame == m_FrameCount && record.header[0] != 0) {
        ++m_FrameCount;
        UpdateSize();
    }
    return true;
}

const KVR2WellRecord* CAcqDataComp::GetRecord(int frame, int index) const
{
    static const KVR2WellRecord empty{};
    if (frame < 0 || frame >= m_FrameCount || index < 0 || index >= m_N)
        return nullptr;
    return m_Frames[frame] ? &m_Frames[frame][index] : &empty;
}

// The bound is the table, not the counted frames. The output has N * 80 bytes in every case, all
// zero where there is no slot.
void CAcqDataComp::EncodeFrame(int frame, std::vector<uint8_t>& out) const
{
    out.assign(size_t(kRecordBytes) * m_N, 0);
    if (frame < 0 || frame >= static_cast<int>(m_Frames.size()) || !m_Frames[frame])
        return;
    for (uint16_t w = 0; w < m_N; ++w)
        EncodeWellRecord(m_Frames[frame][w], out.data() + size_t(kRecordBytes) * w);
}

int CAcqDataComp::WriteBody(CFile* file)
{
    if (!file)
        return -200;
    std::vector<uint8_t> head(PrefixBytes());
    uint8_t* p = head.data();
    // Always the current layout, whatever the block was read from.
    kvr::PutU16BE(p, 2);
    kvr::PutU16BE(p + 2, 12);
    const TimeStamp* stamps[2] = {&m_Start, &m_End};
    for (int s = 0; s < 2; ++s) {
        uint8_t* q = p + 4 + 6 * s;
        q[0] = stamps[s]->year;
        q[1] = stamps[s]->month;
        q[2] = stamps[s]->day;
        q[3] = stamps[s]->hour;
        q[4] = stamps[s]->minute;
        q[5] = stamps[s]->second;
    }
    kvr::PutU16BE(p + 16, m_N);
    for (uint16_t w = 0; w < m_N; ++w)
        kvr::PutU16BE(p + 18 + 2 * w, m_Wells[w]);
    if (!file->Write(head.data(), head.size()))
        return -200;
    std::vector<uint8_t> frame;
    for (int f = 0; f < m_FrameCount; ++f) {
        EncodeFrame(f, frame);
        if (!file->Write(frame.data(), frame.size()))
            return -200;
    }
    return 0;
}

// Expects m_Size to hold the chunk's body size and the file to stand at the body's first byte.
// Each field is checked against m_Size before it is read, with used counting the bytes taken so
// far.
int CAcqDataComp::ReadBody(CFile* file)
{
    if (!file)
        return -100;
    FreeBody();
    const int64_t start = file->GetPosition();
    const int64_t end = start + m_Size;
    uint16_t version = 0, stampLength = 0, n = 0;
    if (m_Size < 2 || !kvr::ReadU16BE(*file, version))
        return -300;
    uint32_t used = 2;
    m_Start = TimeStamp{};
    m_End = TimeStamp{};
    // Below version 2 the well count follows the version directly, and both stamps stay zero.
    if (version >= 2) {
        if (m_Size < used + 2 || !kvr::ReadU16BE(*file, stampLength))
            return -300;
        used += 2;
        if (uint64_t(used) + stampLength + 2 > m_Size)
            return -300;
        uint8_t stamps[12] = {};
        // A stamp area of another length is tolerated: of 16 bytes, 12 are read and 4 skipped; a
        // shorter one leaves the missing fields zero.
        const uint32_t take = std::min<uint32_t>(stampLength, 12);
        if (file->Read(stamps, take) != take)
            return -300;
        if (stampLength > take && file->Seek(stampLength - take, CFile::current) < 0)
            return -300;
        used += stampLength;
        TimeStamp* out[2] = {&m_Start, &m_End};
        for (int s = 0; s < 2; ++s) {
            const uint8_t* q = stamps + 6 * s;
            *out[s] = TimeStamp{q[0], q[1], q[2], q[3], q[4], q[5]};
        }
    }
    if (m_Size < used + 2 || !kvr::ReadU16BE(*file, n))
        return -300;
    used += 2;
    if (uint64_t(used) + 2u * n > m_Size)
        return -300;
    m_N = n;
    std::vector<uint8_t> buf(2u * n);
    if (file->Read(buf.data(), buf.size()) != buf.size())
        return -300;
    used += 2u * n;
    const uint64_t frameBytes = uint64_t(kRecordBytes) * n;
    // With 96 wells, size 77100 and 210 bytes used, 76890 / 7680 gives 10 frames and leaves 90
    // bytes over. Zero wells would divide by zero, hence the test.
    const int frames = n == 0 ? 0 : static_cast<int>((m_Size - used) / frameBytes);
    // The table is made for the frames the body holds, no more.
    m_Capacity = kCapacityStep;
    if (frames > m_Capacity)
        m_Capacity += kCapacityStep * ((frames - 1 - m_Capacity + 1) / kCapacityStep + 1);
    AllocBody();
    for (uint16_t w = 0; w < n; ++w)
        m_Wells[w] = kvr::GetU16BE(buf.data() + 2 * w);
    RebuildIndex();
    buf.resize(frameBytes);
    for (int f = 0; f < frames; ++f) {
        if (file->Read(buf.data(), buf.size()) != buf.size())
            return -100;
        KVR2WellRecord* records = Slot(f);
        for (uint16_t w = 0; w < n; ++w)
            DecodeWellRecord(buf.data() + kRecordBytes * w, records[w]);
    }
    // Set only after the whole loop, so a short read returns with no frames counted.
    m_FrameCount = frames;
    // A remainder short of a whole frame is dropped; the block is kept in
    // the current layout from now on.
    if (file->GetPosition() != end && file->Seek(end, CFile::begin) < 0)
        return -100;
    m_Version = 2;
    m_StampLength = 12;
    // The size may differ from the one read: a version 1 body of 96 wells without frames goes from
    // 196 to 210 bytes.
    UpdateSize();
    return 0;
}
