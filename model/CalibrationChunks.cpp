/*
 * Translates calibration tables between records in memory and chunk bodies on disk. A body is a
 * fixed block followed by entries, each with a length-prefixed name and a counted list of 32-bit
 * values; one template handles both kinds of table, while overloads of ReadEntry and EncodeEntry
 * supply the entry layouts. The entry count lives in the fixed block and the body length in
 * m_Size, so UpdateSize has to follow a change to the entries. WriteBody refuses to write when the
 * encoded length and m_Size disagree.
 */
#include "CalibrationChunks.h"

#include "Endian.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kMaxBytes = 255;

void SetNameBytes(std::vector<uint8_t>& out, const std::string& name)
{
    out.assign(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(std::min(name.size(), kMaxBytes)));
}

// Lengths are single bytes on disk: an entry built by hand is cut to fit.
template <class Entry> void Clip(Entry& e)
{
    if (e.m_Name.size() > kMaxBytes)
        e.m_Name.resize(kMaxBytes);
    if (e.m_Values.size() > kMaxBytes)
        e.m_Values.resize(kMaxBytes);
}

// Tests against the chunk's end before reading, so a damaged entry can't take bytes from the chunk
// behind it.
bool ReadBytes(CFile& f, int64_t end, void* out, size_t n)
{
    return end - f.GetPosition() >= static_cast<int64_t>(n) && f.Read(out, n) == n;
}

// The values: n words, little-endian, bits kept.
int ReadValues(CFile& f, int64_t end, uint8_t n, std::vector<uint32_t>& values)
{
    // A count of 255 needs 1020 bytes, the most one entry can ask for. Values that don't fit give
    // -100, while a short head or name gives -300.
    if (end - f.GetPosition() < 4 * static_cast<int64_t>(n))
        return -100;
    std::vector<uint8_t> raw(4u * n);
    if (n && f.Read(raw.data(), raw.size()) != raw.size())
        return -100;
    values.resize(n);
    for (uint8_t i = 0; i < n; ++i)
        values[i] = kvr::GetU32LE(raw.data() + 4 * i);
    return 0;
}

int ReadName(CFile& f, int64_t end, std::vector<uint8_t>& name)
{
    uint8_t length = 0;
    if (!ReadBytes(f, end, &length, 1))
        return -300;
    if (end - f.GetPosition() < length)
        return -300;
    name.assign(length, 0);
    // A length of 0 is a valid, empty name and needs no read.
    return length == 0 || ReadBytes(f, end, name.data(), length) ? 0 : -300;
}

void PutValues(std::vector<uint8_t>& out, const std::vector<uint32_t>& values)
{
    // The cast keeps the true count only because FromRecord clips to 255 and ReadValues can't
    // deliver more.
    out.push_back(static_cast<uint8_t>(values.size()));
    for (uint32_t v : values) {
        uint8_t b[4];
        kvr::PutU32LE(b, v);
        out.insert(out.end(), b, b + 4);
    }
}

void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    uint8_t b[2];
    kvr::PutU16BE(b, v);
    out.insert(out.end(), b, b + 2);
}

void PutName(std::vector<uint8_t>& out, const std::vector<uint8_t>& name)
{
    out.push_back(static_cast<uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
}

// Smallest entry on disk: a promised count beyond this many per byte left
// is refused before anything is allocated.
constexpr uint32_t MinBytes(const KVR2PureDyeEntry*) { return 16; }
// 8 bytes of words, a name length and a value count. A pure dye entry adds three 2-byte colours,
// hence 16. The pointer only picks the overload and is never followed.
constexpr uint32_t MinBytes(const KVR2BGCEntry*) { return 10; }

// Reads in the order EncodeEntry writes: three identifiers and two spare bytes, the name, three
// colours, the value count and the values. The spare bytes are kept so that they go back out
// unchanged.
int ReadEntry(CFile& f, int64_t end, KVR2PureDyeEntry& e)
{
    uint8_t head[8];
    if (!ReadBytes(f, end, head, sizeof head))
        return -300;
    e.m_FirstId = kvr::GetU16BE(head);
    e.m_SecondId = kvr::GetU16BE(head + 2);
    e.m_EntryNumber = kvr::GetU16BE(head + 4);
    e.m_Spare[0] = head[6];
    e.m_Spare[1] = head[7];
    if (const int r = ReadName(f, end, e.m_Name))
        return r;
    uint8_t tail[7];
    if (!ReadBytes(f, end, tail, sizeof tail))
        return -300;
    for (int i = 0; i < 3; ++i)
        e.m_Colour[i] = kvr::GetU16BE(tail + 2 * i);
    return ReadValues(f, end, tail[6], e.m_Values);
}

// Four 2-byte words, the name, the value count and the values, with no colours between.
int ReadEntry(CFile& f, int64_t end, KVR2BGCEntry& e)
{
    uint8_t head[8];
    if (!ReadBytes(f, end, head, sizeof head))
        return -300;
    for (int i = 0; i < 4; ++i)
        e.m_Words[i] = kvr::GetU16BE(head + 2 * i);
    if (const int r = ReadName(f, end, e.m_Name))
        return r;
    uint8_t n = 0;
    if (!ReadBytes(f, end, &n, 1))
        return -300;
    return ReadValues(f, end, n, e.m_Values);
}

// Has to stay in step with ReadEntry and with DiskSize, or WriteBody rejects the table. The
// largest entry is 8 + 1 + 255 + 6 + 1 + 1020 = 1291 bytes.
void EncodeEntry(std::vector<uint8_t>& out, const KVR2PureDyeEntry& e)
{
    PutU16(out, e.m_FirstId);
    PutU16(out, e.m_SecondId);
    PutU16(out, e.m_EntryNumber);
    out.push_back(e.m_Spare[0]);
    out.push_back(e.m_Spare[1]);
    PutName(out, e.m_Name);
    for (uint16_t c : e.m_Colour)
        PutU16(out, c);
    PutValues(out, e.m_Values);
}

void EncodeEntry(std::vector<uint8_t>& out, const KVR2BGCEntry& e)
{
    for (uint16_t w : e.m_Words)
        PutU16(out, w);
    PutName(out, e.m_Name);
    PutValues(out, e.m_Values);
}

} // namespace

void KVR2PureDyeEntry::SetName(const std::string& name) { SetNameBytes(m_Name, name); }

void KVR2PureDyeEntry::SetIdentifiers(uint16_t first, uint16_t second, uint16_t entryNumber)
{
    m_FirstId = first;
    m_SecondId = second;
    m_EntryNumber = entryNumber;
}

void KVR2PureDyeEntry::SetColour(uint16_t red, uint16_t green, uint16_t blue)
{
    m_Colour[0] = red;
    m_Colour[1] = green;
    m_Colour[2] = blue;
}

void KVR2BGCEntry::SetName(const std::string& name) { SetNameBytes(m_Name, name); }

void KVR2BGCEntry::SetIdentifiers(uint16_t first, uint16_t second, uint16_t third, uint16_t fourth)
{
    m_Words[0] = first;
    m_Words[1] = second;
    m_Words[2] = third;
    m_Words[3] = fourth;
}

// ---------------------------------------------------------------- chunks

template <class Record, class Entry, unsigned Field6At>
CCalibTableComp<Record, Entry, Field6At>::CCalibTableComp(const char* tag) : CComponent(tag)
{
    UpdateSize();
}

template <class Record, class Entry, unsigned Field6At>
CCalibTableComp<Record, Entry, Field6At>::CCalibTableComp(const char* tag, const Record& record) : CComponent(tag)
{
    FromRecord(record);
}

template <class Record, class Entry, unsigned Field6At>
void CCalibTableComp<Record, Entry, Field6At>::UpdateSize()
{
    // Summed in 64 bits and capped, so that a large total can't wrap to a small size.
    uint64_t size = kFixedBytes;
    for (const Entry& e : m_Entries)
        size += e.DiskSize();
    m_Size = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFF0u));
    // Bytes 8 and 9 of the fixed block hold the entry count that ReadBody relies on.
    kvr::PutU16BE(m_Fixed.data() + 8, static_cast<uint16_t>(m_Entries.size()));
}

template <class Record, class Entry, unsigned Field6At>
void CCalibTableComp<Record, Entry, Field6At>::FromRecord(const Record& record)
{
    // Bytes that no field covers go out as zeros: with Field6At at 20 these include 16 to 19, with
    // 16 there is no such gap.
    m_Fixed.fill(0);
    std::memcpy(m_Fixed.data(), record.m_Code, 4);
    kvr::PutU32BE(m_Fixed.data() + 4, record.m_Field2);
    kvr::PutU16BE(m_Fixed.data() + 10, record.m_Field4);
    kvr::PutU32BE(m_Fixed.data() + 12, record.m_Field5);
    std::memcpy(m_Fixed.data() + Field6At, record.m_Field6, 4);
    std::memcpy(m_Fixed.data() + Field6At + 4, record.m_Field7, 4);
    m_Entries = record.m_Entries;
    // The count on disk has 16 bits. Cutting and clipping come before UpdateSize, which must
    // measure what will really be written.
    if (m_Entries.size() > 0xFFFF)
        m_Entries.resize(0xFFFF);
    for (Entry& e : m_Entries)
        Clip(e);
    UpdateSize();
}

// The record has no separate count; its entry list carries it. Bytes of the fixed block outside
// the named fields are not handed over, so they survive reading and writing a chunk but not a trip
// through a record.
template <class Record, class Entry, unsigned Field6At>
void CCalibTableComp<Record, Entry, Field6At>::ToRecord(Record& record) const
{
    std::memcpy(record.m_Code, m_Fixed.data(), 4);
    record.m_Field2 = kvr::GetU32BE(m_Fixed.data() + 4);
    record.m_Field4 = kvr::GetU16BE(m_Fixed.data() + 10);
    record.m_Field5 = kvr::GetU32BE(m_Fixed.data() + 12);
    std::memcpy(record.m_Field6, m_Fixed.data() + Field6At, 4);
    std::memcpy(record.m_Field7, m_Fixed.data() + Field6At + 4, 4);
    record.m_Entries = m_Entries;
}

template <class Record, class Entry, unsigned Field6At>
void CCalibTableComp<Record, Entry, Field6At>::CopyFrom(const CComponent* source)
{
    // A source with another tag, or of another class below, leaves this table as it was.
    if (!SameTag(source) || source == this)
        return;
    if (auto* s = dynamic_cast<const CCalibTableComp*>(source)) {
        m_Fixed = s->m_Fixed;
        m_Entries = s->m_Entries;
        m_Size = s->m_Size;
    }
}

template <class Record, class Entry, unsigned Field6At>
void CCalibTableComp<Record, Entry, Field6At>::FreeBody()
{
    // Only the entries go. The fixed block stays, with its count set to 0 by UpdateSize.
    m_Entries.clear();
    UpdateSize();
}

template <class Record, class Entry, unsigned Field6At>
int CCalibTableComp<Record, Entry, Field6At>::WriteBody(CFile* file)
{
    if (!file)
        return -200;
    // Encoded in memory first, so a length mismatch is found before a byte reaches the file.
    std::vector<uint8_t> out(m_Fixed.begin(), m_Fixed.end());
    for (const Entry& e : m_Entries)
        EncodeEntry(out, e);
    if (out.size() != m_Size)
        return -200; // never a body other than the size promised
    return file->Write(out.data(), out.size()) ? 0 : -200;
}

// Needs m_Size set to the body length and the file positioned at the body's first byte; the end
// that bounds the entry reads is worked out from both.
template <class Record, class Entry, unsigned Field6At>
int CCalibTableComp<Record, Entry, Field6At>::ReadBody(CFile* file)
{
    if (!file)
        return -100;
    // Cleared first, so that a failed read leaves no entries of an earlier one.
    m_Entries.clear();
    const int64_t end = file->GetPosition() + static_cast<int64_t>(m_Size);
    if (m_Size < kFixedBytes)
        return -300;
    if (file->Read(m_Fixed.data(), kFixedBytes) != kFixedBytes)
        return -100;
    const uint32_t count = kvr::GetU16BE(m_Fixed.data() + 8);
    // For a BKGD table, 500 entries need at least 5000 bytes, so with 4000 left the count is
    // refused.
    if (uint64_t(count) * MinBytes(static_cast<const Entry*>(nullptr)) > m_Size - kFixedBytes)
        return -300;
    // Read into a local list, so an error halfway never stores part of a table.
    std::vector<Entry> entries(count);
    for (Entry& e : entries)
        if (const int r = ReadEntry(*file, end, e))
            return r;
    // Whatever follows the last entry within the chunk is not ours.
    if (file->GetPosition() < end && file->Seek(end, CFile::begin) < 0)
        return -100;
    m_Entries = std::move(entries);
    // Skipped trailing bytes are not kept, so the size shrinks to match: a body of 200 bytes with
    // 12 unused becomes 188.
    UpdateSize();
    return 0;
}

// The template bodies are in this source file, so each table type used elsewhere must be
// instantiated here. The number is the offset of m_Field6 in the fixed block.
template class CCalibTableComp<KVR2PureDye, KVR2PureDyeEntry, 20>;
template class CCalibTableComp<KVR2BGC, KVR2BGCEntry, 16>;

// Compares exactly four bytes, so the tag must have that many. A null or different tag gives a
// container.
std::unique_ptr<CComponent> MakeCalibrationComponent(const char* tag)
{
    if (tag && std::memcmp(tag, "PDYE", 4) == 0)
        return std::make_unique<CPureDyeComp>(tag);
    if (tag && std::memcmp(tag, "BKGD", 4) == 0)
        return std::make_unique<CBackgroundComp>(tag);
    return std::make_unique<CCalibrationComp>(tag);
}
