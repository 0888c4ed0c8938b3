// The document's acquisition data: records in memory, frame commits into
// the file during a run, and frame reads from a file without loading it.
#include "Endian.h"
#include "KVR2FileManager.h"
#include "Presenter.h"
#include "Studies.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Where a block lies in a file and how it is laid out.
struct BlockGeometry {
    int64_t start = 0;      // the chunk's tag
    uint32_t size = 0;      // body size
    uint16_t version = 0;
    uint16_t stampLength = 0;
    uint16_t n = 0;
    int64_t wellsAt = 0;
    int64_t firstFrame = 0;
    int frames = 0;
    bool exact = false;     // the size is the current layout's, whole frames only
};

bool ReadAt(CFile& f, int64_t at, void* out, size_t count)
{
    return f.Seek(at, CFile::begin) >= 0 && f.Read(out, count) == count;
}

bool ReadU16At(CFile& f, int64_t at, uint16_t& v)
{
    uint8_t b[2];
    if (!ReadAt(f, at, b, 2))
        return false;
    v = kvr::GetU16BE(b);
    return true;
}

bool ReadU32At(CFile& f, int64_t at, uint32_t& v)
{
    uint8_t b[4];
    if (!ReadAt(f, at, b, 4))
        return false;
    v = kvr::GetU32BE(b);
    return true;
}

bool TagAtOffset(CFile& f, int64_t at, const char* tag)
{
    char b[4];
    return at >= KVR2HeaderData::kHeaderBytes && ReadAt(f, at, b, 4) && std::memcmp(b, tag, 4) == 0;
}

// The first top-level chunk with the tag, by a scan from the header's end.
int64_t ScanFor(CFile& f, const char* tag)
{
    const int64_t length = f.GetLength();
    int64_t pos = KVR2HeaderData::kHeaderBytes;
    while (pos + 8 <= length) {
        uint8_t head[8];
        if (!ReadAt(f, pos, head, 8))
            return 0;
        if (std::memcmp(head, tag, 4) == 0)
            return pos;
        // Embedded plates lie past MPLC's size: a study holds no block here.
        if (std::memcmp(head, "MPLC", 4) == 0)
            return 0;
        pos += 8 + static_cast<int64_t>(kvr::GetU32BE(head + 4));
    }
    return 0;
}

// 0 with g filled, 0 with g.start == 0 when there is no block, or -300 for
// a block that does not fit its chunk or the file.
int Measure(CFile& f, int64_t start, BlockGeometry& g)
{
    g = BlockGeometry{};
    if (start == 0)
        return 0;
    g.start = start;
    const int64_t length = f.GetLength();
    const int64_t body = start + 8;
    if (!ReadU32At(f, start + 4, g.size) || body + g.size > length || g.size < 2 ||
        !ReadU16At(f, body, g.version))
        return -300;
    int64_t at = body + 2;
    if (g.version >= 2) {
        if (g.size < 4 || !ReadU16At(f, at, g.stampLength))
            return -300;
        at += 2 + g.stampLength;
    }
    const int64_t fixed = at + 2 - body;
    if (fixed > g.size || !ReadU16At(f, at, g.n))
        return -300;
    g.wellsAt = at + 2;
    const int64_t prefix = fixed + 2 * int64_t(g.n);
    if (prefix > g.size)
        return -300;
    g.firstFrame = body + prefix;
    const int64_t frameBytes = int64_t(CAcqDataComp::kRecordBytes) * g.n;
    g.frames = g.n == 0 ? 0 : static_cast<int>((g.size - prefix) / frameBytes);
    g.exact = g.version == 2 && g.stampLength == 12 && prefix + frameBytes * g.frames == g.size;
    return 0;
}

// The block of a type in a file: RAWa through offset 68 when it points at
// one, otherwise (and for the other types) by scanning.
int Locate(CFile& f, int type, BlockGeometry& g)
{
    const char* tag = TagAt(type);
    if (!tag)
        return -300;
    int64_t start = 0;
    if (type == kRawDataType) {
        uint32_t offset = 0;
        if (!ReadU32At(f, 68, offset))
            return -100;
        if (offset != 0 && TagAtOffset(f, offset, tag))
            start = offset;
    }
    if (start == 0)
        start = ScanFor(f, tag);
    return Measure(f, start, g);
}

bool HasMagic(CFile& f)
{
    char magic[4];
    return f.GetLength() >= KVR2HeaderData::kHeaderBytes && ReadAt(f, 0, magic, 4) &&
           std::memcmp(magic, "KVR2", 4) == 0;
}

void FillFrame(KVR2FrameData* out, const uint8_t* bytes, uint16_t n)
{
    delete[] out->records;
    out->records = new KVR2WellRecord[n];
    out->count = n;
    for (uint16_t w = 0; w < n; ++w)
        DecodeWellRecord(bytes + CAcqDataComp::kRecordBytes * w, out->records[w]);
}

// A block's start and end stamps are read and written alike; false when the
// document has no block of that type.
bool PutStamp(CAcqDataComp* block, TimeStamp CAcqDataComp::*which, const TimeStamp& stamp)
{
    if (block)
        block->*which = stamp;
    return block != nullptr;
}

bool TakeStamp(const CAcqDataComp* block, TimeStamp CAcqDataComp::*which, TimeStamp& stamp)
{
    if (block)
        stamp = block->*which;
    return block != nullptr;
}

} // namespace

CAcqDataComp* KVR2FileManager::FindAcqBlock(int type) const
{
    const char* tag = TagAt(type);
    return tag ? dynamic_cast<CAcqDataComp*>(includesComponent(tag)) : nullptr;
}

void KVR2FileManager::InitAcqDataWellNumberArray(const uint16_t* wells, uint16_t n, int type)
{
    const char* tag = TagAt(type);
    if (!tag)
        return;
    if (CAcqDataComp* block = FindAcqBlock(type))
        block->SetWellNumbers(wells, n);
    else
        AppendComponent(std::make_unique<CAcqDataComp>(tag, wells, n));
}

bool KVR2FileManager::SetAcqDataWellRecord(const KVR2WellRecord* record, int frame, int well, int type)
{
    CAcqDataComp* block = FindAcqBlock(type);
    if (!block) {
        orvex::Presenter().MessageBox(nullptr,
                                      "The function KVR2FileManager::InitAcqDataWellNumberArray() needs to be called "
                                      "first, before we can call KVR2FileManager::SetAcqDataWellRecord",
                                      "K4Q KVR", orvex::mb::OK);
        return false;
    }
    if (!record || well < 0 || well > 0xFFFF)
        return false;
    return block->SetRecord(frame, block->GetWellIndex(static_cast<uint16_t>(well)), *record);
}

bool KVR2FileManager::GetAcqDataWellRecord(KVR2WellRecord* record, int frame, int well, int type) const
{
    const CAcqDataComp* block = FindAcqBlock(type);
    if (!block || well < 0 || well > 0xFFFF)
        return false;
    return GetAcqDataWellRecordForWellIndex(record, frame, block->GetWellIndex(static_cast<uint16_t>(well)), type);
}

bool KVR2FileManager::GetAcqDataWellRecordForWellIndex(KVR2WellRecord* record, int frame, int index, int type) const
{
    const CAcqDataComp* block = FindAcqBlock(type);
    const KVR2WellRecord* r = block ? block->GetRecord(frame, index) : nullptr;
    if (!r || !record)
        return false;
    *record = *r;
    return true;
}

const CAcqDataComp* KVR2FileManager::GetAcqDataBlock(int type) const
{
    return FindAcqBlock(type);
}

int KVR2FileManager::GetWellCount(int type) const
{
    const CAcqDataComp* block = FindAcqBlock(type);
    return block ? block->GetWellCount() : 0;
}

int KVR2FileManager::GetDataFrameCount(int type) const
{
    const CAcqDataComp* block = FindAcqBlock(type);
    return block ? block->GetFrameCount() : 0;
}

int KVR2FileManager::GetDataFrameCountByName(const char* plateName, int type) const
{
    if (!plateName)
        return GetDataFrameCount(type);
    const KVR2FileManager* plate = GetSinglePlatePtrByName(plateName);
    return plate ? plate->GetDataFrameCount(type) : 0;
}

int KVR2FileManager::ReadDataFrame(int frame, KVR2FrameData* out, int type) const
{
    const CAcqDataComp* block = FindAcqBlock(type);
    if (!block)
        return -300;
    if (frame < 0 || frame >= block->GetFrameCount())
        return -260;
    if (!out)
        return -300;
    delete[] out->records;
    const uint16_t n = block->GetWellCount();
    out->records = new KVR2WellRecord[n];
    out->count = n;
    for (uint16_t w = 0; w < n; ++w)
        out->records[w] = *block->GetRecord(frame, w);
    return 0;
}

int KVR2FileManager::AppendAcquisitionDataFrame(const char* path, KVR2FrameData* frame, int type)
{
    const char* tag = TagAt(type);
    if (!tag || !frame || !frame->records || frame->count == 0)
        return -300;
    CAcqDataComp* block = FindAcqBlock(type);
    int number = 0;
    if (block) {
        number = block->GetFrameCount();
        if (!block->AddFrame(number, frame))
            return -300;
    } else {
        AppendComponent(std::make_unique<CAcqDataComp>(tag, frame));
    }
    return CommitAcqDataFrame(path, number, type);
}

int KVR2FileManager::CommitAcqDataFrame(const char* path, int frame, int type)
{
    CAcqDataComp* block = FindAcqBlock(type);
    if (!block)
        return -300;
    if (type != kRawDataType)
        return 0;
    if (frame < 0 || frame >= block->GetFrameCount())
        return -260;
    if (!path || IsOpen())
        return -100;
    m_Path = path;
    CFile f;
    if (!f.OpenFile(path, CFile::modeReadWrite)) {
        // Gone or read-only: tell the two apart for the caller.
        return f.OpenFile(path, CFile::modeRead) ? -200 : -100;
    }
    uint32_t offset = 0;
    if (!HasMagic(f) || !ReadU32At(f, 68, offset)) {
        f.Abort();
        return -100;
    }
    const uint16_t n = block->GetWellCount();
    const int64_t frameBytes = int64_t(CAcqDataComp::kRecordBytes) * n;

    // The block in the file takes the frames only when it is this block in
    // the current layout and nothing but an interrupted commit follows it.
    BlockGeometry g;
    bool inPlace = offset != 0 && TagAtOffset(f, offset, "RAWa") && Measure(f, offset, g) == 0 && g.exact &&
                   g.n == n && n > 0;
    if (inPlace) {
        std::vector<uint8_t> wells(2u * n);
        inPlace = ReadAt(f, g.wellsAt, wells.data(), wells.size());
        for (uint16_t w = 0; inPlace && w < n; ++w)
            inPlace = kvr::GetU16BE(wells.data() + 2 * w) == block->GetWellNumbers()[w];
        const int64_t end = g.start + 8 + g.size;
        if (inPlace && end < f.GetLength() && !IsInterruptedCommit(f, end))
            inPlace = false; // a chunk was appended after the block
    }

    int result = 0;
    std::vector<uint8_t> bytes;
    if (inPlace) {
        const int64_t end = g.start + 8 + g.size;
        if (f.GetLength() > end && !f.SetLength(end)) // drop an interrupted commit
            result = -200;
        // Records first, size after: a stop between leaves bytes past the
        // block's declared end, which the reader ignores.
        // A frame the file holds is rewritten where it lies; a later one
        // comes with every frame the file still lacks before it.
        const int first = frame < g.frames ? frame : g.frames;
        for (int fr = first; result == 0 && fr <= frame; ++fr) {
            block->EncodeFrame(fr, bytes);
            if (f.Seek(g.firstFrame + frameBytes * fr, CFile::begin) < 0 || !f.Write(bytes.data(), bytes.size()))
                result = -200;
        }
        if (result == 0 && !f.Sync())
            result = -200;
        // The block in memory is the run: frames the file holds beyond it
        // (a block of an earlier run with the same wells) are cut off.
        const int frames = std::min(std::max(g.frames, frame + 1), block->GetFrameCount());
        const uint32_t size = block->PrefixBytes() + static_cast<uint32_t>(frameBytes * frames);
        if (result == 0 && size != g.size &&
            (f.Seek(g.start + 4, CFile::begin) < 0 || !kvr::WriteU32BE(f, size) || !f.Sync()))
            result = -200;
        if (result == 0 && frames < g.frames && !f.SetLength(g.start + 8 + int64_t(size)))
            result = -200;
    } else {
        // The whole block at the end; a reader takes the later of two.
        const int64_t start = f.SeekToEnd();
        if (start < 0 || block->Write(&f) != 0 || !f.Sync())
            result = -200;
        if (result == 0 &&
            (f.Seek(68, CFile::begin) < 0 || !kvr::WriteU32BE(f, static_cast<uint32_t>(start)) || !f.Sync()))
            result = -200;
        if (result == 0)
            m_Header.m_RawDataOffset = static_cast<uint32_t>(start);
    }
    if (!f.Close() && result == 0)
        result = -200;
    return result;
}

namespace {

// Where the flag bytes of the GLBL that stands (the last top-level one; a
// reader takes the later of two) lie in the file: every one-byte PRER and
// POSR child. False when there is no such GLBL, a flag has no byte there,
// or one of its children is not a single byte.
bool FindPrePostBytes(CFile& f, std::vector<int64_t>& pre, std::vector<int64_t>& post)
{
    const int64_t length = f.GetLength();
    int64_t pos = KVR2HeaderData::kHeaderBytes, glbl = -1;
    uint32_t glblSize = 0;
    while (pos + 8 <= length) {
        uint8_t head[8];
        if (!ReadAt(f, pos, head, 8))
            return false;
        const uint32_t size = kvr::GetU32BE(head + 4);
        // A chunk cut short (an interrupted commit) ends the document; a
        // study's plates lie past MPLC's size and hold their own GLBLs.
        if (static_cast<int64_t>(size) > length - pos - 8 || std::memcmp(head, "EOF ", 4) == 0 ||
            std::memcmp(head, "MPLC", 4) == 0)
            break;
        if (std::memcmp(head, "GLBL", 4) == 0) {
            glbl = pos;
            glblSize = size;
        }
        pos += 8 + static_cast<int64_t>(size);
    }
    uint16_t count = 0;
    if (glbl < 0 || glblSize < 2 || !ReadU16At(f, glbl + 8, count))
        return false;
    const int64_t end = glbl + 8 + glblSize;
    int64_t child = glbl + 10;
    for (uint16_t i = 0; i < count && child + 8 <= end; ++i) {
        uint8_t head[8];
        if (!ReadAt(f, child, head, 8))
            return false;
        const uint32_t size = kvr::GetU32BE(head + 4);
        if (static_cast<int64_t>(size) > end - child - 8)
            return false;
        const bool isPre = std::memcmp(head, "PRER", 4) == 0, isPost = std::memcmp(head, "POSR", 4) == 0;
        if ((isPre || isPost) && size != 1)
            return false;
        if (isPre)
            pre.push_back(child + 8);
        else if (isPost)
            post.push_back(child + 8);
        child += 8 + static_cast<int64_t>(size);
    }
    return !pre.empty() && !post.empty();
}

} // namespace

int KVR2FileManager::CommitPrePostFlags(const char* path)
{
    if (!path || IsOpen())
        return -100;
    int pre = 0, post = 0;
    GetPrePostFlags(pre, post);
    {
        CFile f;
        if (!f.OpenFile(path, CFile::modeReadWrite))
            return f.OpenFile(path, CFile::modeRead) ? -200 : -100;
        if (!HasMagic(f)) {
            f.Abort();
            return -100;
        }
        std::vector<int64_t> preAt, postAt;
        if (FindPrePostBytes(f, preAt, postAt)) {
            const uint8_t bytes[2] = {static_cast<uint8_t>(pre & 0xFF), static_cast<uint8_t>(post & 0xFF)};
            bool ok = true;
            for (const int64_t at : preAt)
                ok = ok && f.Seek(at, CFile::begin) >= 0 && f.Write(&bytes[0], 1);
            for (const int64_t at : postAt)
                ok = ok && f.Seek(at, CFile::begin) >= 0 && f.Write(&bytes[1], 1);
            ok = ok && f.Sync();
            return f.Close() && ok ? 0 : -200;
        }
        f.Close();
    }
    // No place for the flags in the file: the document is written whole.
    return SaveAtomically(path, [this] { return WriteComponentFile(nullptr); });
}

int KVR2FileManager::AppendAcquisitionDataBlock(const char* path, KVR2AcquisitionData* data)
{
    ReplaceComponent(std::make_unique<CAcqDataComp>("RAWa", data));
    if (!path)
        return -200;
    CFile f;
    if (!f.OpenFile(path, CFile::modeWriteAppend))
        return -200;
    const int64_t start = f.SeekToEnd();
    m_Header.m_RawDataOffset = static_cast<uint32_t>(std::max<int64_t>(start, 0));
    int result = start < 0 ? -200 : FindAcqBlock(kRawDataType)->Write(&f);
    if (result == 0 && (f.Seek(68, CFile::begin) < 0 || !kvr::WriteU32BE(f, static_cast<uint32_t>(start))))
        result = -200;
    if (result != 0 && start >= 0)
        f.SetLength(start); // a failed append leaves the file as it was
    if (!f.Close() && result == 0)
        result = -200;
    return result;
}

int KVR2FileManager::ReplaceAcquisitionDataBlock(const char* path, KVR2AcquisitionData* data, int type)
{
    const char* tag = TagAt(type);
    if (!tag || !data)
        return -300;
    ReplaceComponent(std::make_unique<CAcqDataComp>(tag, data));
    // The document is rewritten whole: one block of the type, 68 right.
    return SaveAtomically(path, [this] { return WriteComponentFile(nullptr); });
}

int KVR2FileManager::GetDataFrameCount(const char* path, int& count, int type)
{
    count = 0;
    CFile f;
    if (!path || !f.OpenFile(path, CFile::modeRead))
        return -100;
    if (!HasMagic(f))
        return -100;
    BlockGeometry g;
    const int r = Locate(f, type, g);
    if (r == 0)
        count = g.frames;
    return r;
}

int KVR2FileManager::ReadDataFrame(const char* path, int frame, KVR2FrameData* out, int type)
{
    CFile f;
    if (!path || !f.OpenFile(path, CFile::modeRead))
        return -100;
    if (!HasMagic(f))
        return -100;
    BlockGeometry g;
    const int r = Locate(f, type, g);
    if (r != 0)
        return r;
    if (g.start == 0)
        return -300;
    if (frame < 0 || frame >= g.frames)
        return -260;
    if (!out)
        return -300;
    std::vector<uint8_t> bytes(size_t(CAcqDataComp::kRecordBytes) * g.n);
    if (!ReadAt(f, g.firstFrame + int64_t(bytes.size()) * frame, bytes.data(), bytes.size()))
        return -100;
    FillFrame(out, bytes.data(), g.n);
    return 0;
}

int KVR2FileManager::SetAcquisitionStatus(const char* path, const char* status)
{
    if (SetAcquisitionStatus(status) != 0 || !path)
        return -200;
    CFile f;
    if (!f.OpenFile(path, CFile::modeReadWrite))
        return -200;
    if (!HasMagic(f))
        return -200;
    if (f.Seek(64, CFile::begin) < 0 || !f.Write(status, 4) || !f.Sync())
        return -200;
    return f.Close() ? 0 : -200;
}

bool KVR2FileManager::SetAcqDataStartTime(const TimeStamp& stamp, int type)
{
    return PutStamp(FindAcqBlock(type), &CAcqDataComp::m_Start, stamp);
}

bool KVR2FileManager::GetAcqDataStartTime(TimeStamp& stamp, int type) const
{
    return TakeStamp(FindAcqBlock(type), &CAcqDataComp::m_Start, stamp);
}

bool KVR2FileManager::SetAcqDataEndTime(const TimeStamp& stamp, int type)
{
    return PutStamp(FindAcqBlock(type), &CAcqDataComp::m_End, stamp);
}

bool KVR2FileManager::GetAcqDataEndTime(TimeStamp& stamp, int type) const
{
    return TakeStamp(FindAcqBlock(type), &CAcqDataComp::m_End, stamp);
}

int KVR2FileManager::RemoveAcquisitionDataBlock(int type)
{
    if (const char* tag = TagAt(type))
        RemoveComponent(includesComponent(tag));
    if (type == kRawDataType)
        m_Header.m_RawDataOffset = 0;
    return 0;
}
