/*
 * Turns the chunks of a run document into component objects and back. Read takes the 8-byte head,
 * checks the size against the file and hands over to the virtual ReadBody; for a container that
 * leads to ReadChildren, which asks ComponentFactory for an object for each child tag and calls
 * its Read, so the tree grows by recursion. Write goes the same way in reverse and puts m_Size
 * into the head before the body, so a class has to keep m_Size in step with the bytes its
 * WriteBody puts out. Factory, lookup and cloning share one registry of tags and makers, built on
 * first use.
 */
#include "Component.h"

#include "AcqData.h"
#include "CalibrationChunks.h"
#include "Endian.h"
#include "GlobalChunks.h"
#include "PlateSetup.h"
#include "Studies.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <typeinfo>

namespace {

// Deepest container nesting a document may have; deeper files are damaged.
constexpr int kMaxNesting = 64;
// How many containers are being read inside one another right now. It is kept per thread, so that
// documents read at the same time do not add to each other's depth.
thread_local int t_nesting = 0;

// Bytes left in the file from the current position.
int64_t BytesLeft(CFile& file)
{
    const int64_t len = file.GetLength();
    const int64_t pos = file.GetPosition();
    // A position at or past the end counts as 0 bytes left, so the size check in Read never
    // compares with a negative number.
    return len > pos ? len - pos : 0;
}

bool SkipForward(CFile& file, int64_t count) { return file.Seek(count, CFile::current) >= 0; }

} // namespace

// ---------------------------------------------------------------- CComponent

CComponent::CComponent(const char* tag)
{
    // The tag is four bytes without a terminator. Blanks fill up a short one, so "EOF" is held as
    // "EOF ", and a null tag gives four blanks.
    std::memset(m_Tag, ' ', 4);
    if (tag) {
        for (int i = 0; i < 4 && tag[i]; ++i)
            m_Tag[i] = tag[i];
    }
}

CComponent::~CComponent() = default;

// Compares four bytes without padding, so the caller has to spell out the blanks: "EOF " matches
// the end chunk, while "EOF" does not, because its terminator is compared with the blank.
bool CComponent::HasTag(const char* tag) const { return tag && std::memcmp(m_Tag, tag, 4) == 0; }

bool CComponent::SameTag(const CComponent* other) const
{
    return other && std::memcmp(m_Tag, other->m_Tag, 4) == 0;
}

void CComponent::CopyFrom(const CComponent* source)
{
    // A source with another tag is ignored without a report, so a caller that needs to know must
    // compare the tags itself.
    if (!SameTag(source) || source == this)
        return;
    m_Size = source->m_Size;
    m_Raw = source->m_Raw;
}

int CComponent::Read(CFile* file, int& total)
{
    if (!file || !file->IsOpen())
        return -100;
    uint8_t head[8];
    if (file->Read(head, 8) != 8)
        return -300;
    std::memcpy(m_Tag, head, 4);
    m_Size = kvr::GetU32BE(head + 4);
    // A size beyond the bytes the file still holds is a damaged chunk; it is
    // refused before anything is allocated for it.
    if (static_cast<int64_t>(m_Size) > BytesLeft(*file) || m_Size > 0xFFFFFFFFu - 8)
        return -300;
    // A chunk of size 0 is a head alone and ReadBody is not called. A container of size 0
    // therefore passes, although its ReadBody asks for at least the two bytes of the count.
    int result = 0;
    if (m_Size > 0)
        result = ReadBody(file);
    // Uses the size as ReadBody left it, and adds it even when ReadBody failed. A text body of 5
    // bytes that dropped its final NUL adds 8 + 4 = 12.
    total += static_cast<int>(8 + m_Size);
    return result;
}

int CComponent::Read(CFile* file)
{
    int total = 0;
    return Read(file, total);
}

int CComponent::Write(CFile* file)
{
    if (!file || !file->IsOpen() || !BodyWritable())
        return -200;
    uint8_t head[8];
    std::memcpy(head, m_Tag, 4);
    kvr::PutU32BE(head + 4, m_Size);
    if (!file->Write(head, 8))
        return -200;
    if (m_Size > 0)
        return WriteBody(file);
    return 0;
}

uint32_t CComponent::GetTotalSize() const { return m_Size + 8; }
void CComponent::AllocBody() {}
void CComponent::FreeBody() {}
bool CComponent::IsPlateSetup() const { return false; }
bool CComponent::IsThermocycleProgram() const { return false; }
CString CComponent::GetText() const { return CString(); }

int CComponent::WriteBody(CFile* file)
{
    if (!file)
        return -200;
    // The bytes kept by ReadBody go back unchanged when they fit the size. Otherwise the body is
    // filled with zeros, because the head has already promised m_Size bytes: after SetSize(5000)
    // with no bytes held, one block of 4096 and one of 904 go out.
    if (m_Raw.size() == m_Size)
        return file->Write(m_Raw.data(), m_Raw.size()) ? 0 : -200;
    static const uint8_t zeros[4096] = {};
    uint32_t left = m_Size;
    while (left > 0) {
        const uint32_t n = std::min<uint32_t>(left, sizeof zeros);
        if (!file->Write(zeros, n))
            return -200;
        left -= n;
    }
    return 0;
}

int CComponent::ReadBody(CFile* file)
{
    if (!file)
        return -100;
    // Read checked the size against the file before we get here.
    m_Raw.assign(m_Size, 0);
    // A short read leaves no half body behind; m_Size still holds the value from the head.
    if (file->Read(m_Raw.data(), m_Size) != m_Size) {
        m_Raw.clear();
        return -300;
    }
    return 0;
}

// A chunk without children has nothing to do here and reports success; CContainerComp overrides
// both.
int CComponent::WriteChildren(CFile*) { return 0; }
int CComponent::ReadChildren(CFile*) { return 0; }

// ---------------------------------------------------------------- values

namespace {
// The general template has no body, so a value type without a specialisation here fails to link.
// Integers go through the big-endian helpers and floats through the little-endian ones, and the
// DecodeValue set has to mirror this choice type by type.
template <class T> void PutValue(uint8_t* p, T v);
template <> void PutValue<uint32_t>(uint8_t* p, uint32_t v) { kvr::PutU32BE(p, v); }
template <> void PutValue<uint16_t>(uint8_t* p, uint16_t v) { kvr::PutU16BE(p, v); }
template <> void PutValue<uint8_t>(uint8_t* p, uint8_t v) { p[0] = v; }
template <> void PutValue<float>(uint8_t* p, float v) { kvr::PutFloatLE(p, v); }
template <class T> T DecodeValue(const uint8_t* p);
template <> uint32_t DecodeValue<uint32_t>(const uint8_t* p) { return kvr::GetU32BE(p); }
template <> uint16_t DecodeValue<uint16_t>(const uint8_t* p) { return kvr::GetU16BE(p); }
template <> uint8_t DecodeValue<uint8_t>(const uint8_t* p) { return p[0]; }
template <> float DecodeValue<float>(const uint8_t* p) { return kvr::GetFloatLE(p); }
} // namespace

template <class T, unsigned Width>
void CValueComp<T, Width>::CopyFrom(const CComponent* source)
{
    if (!SameTag(source) || source == this)
        return;
    m_Size = source->GetSize();
    // A source with the same tag but another class passes on its size only, and the value here
    // stays as it was.
    if (auto* v = dynamic_cast<const CValueComp*>(source))
        m_Value = v->m_Value;
}

template <class T, unsigned Width>
int CValueComp<T, Width>::WriteBody(CFile* file)
{
    if (!file)
        return -200;
    uint8_t b[Width];
    PutValue<T>(b, m_Value);
    if (!file->Write(b, Width))
        return -200;
    // A size other than the width cannot come from reading; keep what the
    // header promised.
    if (m_Size > Width) {
        std::vector<uint8_t> pad(m_Size - Width, 0);
        if (!file->Write(pad.data(), pad.size()))
            return -200;
    }
    return 0;
}

template <class T, unsigned Width>
int CValueComp<T, Width>::ReadBody(CFile* file)
{
    // A body shorter than the value is refused before anything is read, so m_Value keeps its old
    // content.
    if (!file || m_Size < Width)
        return -100;
    uint8_t b[Width];
    if (file->Read(b, Width) != Width)
        return -100;
    m_Value = DecodeValue<T>(b);
    if (m_Size > Width) {
        // A longer body from another writer: the value is its start.
        if (!SkipForward(*file, m_Size - Width))
            return -100;
        // The extra bytes are given up, so the size has to shrink with them. A body of 6 bytes for
        // a 4-byte value is read as 4, the other 2 are skipped, and writing later produces a size
        // of 4.
        m_Size = Width;
    }
    return 0;
}

// The member bodies stand in this source file, so each pair of type and width in use has to be
// instantiated here. Width must equal the number of bytes PutValue fills for the type.
template class CValueComp<uint32_t, 4>;
template class CValueComp<uint16_t, 2>;
template class CValueComp<uint8_t, 1>;
template class CValueComp<float, 4>;

// ---------------------------------------------------------------- text

CStringComp::CStringComp(const char* tag) : CComponent(tag) {}

CStringComp::CStringComp(const char* tag, const char* text) : CComponent(tag)
{
    // The length stops at the first NUL and the terminator is not stored. Text with NUL bytes
    // inside needs the constructor that takes a length.
    if (text)
        SetBytes(text, static_cast<uint32_t>(std::strlen(text)));
}

CStringComp::CStringComp(const char* tag, const std::string& text) : CComponent(tag)
{
    SetBytes(text.data(), static_cast<uint32_t>(text.size()));
}

CStringComp::CStringComp(const char* tag, const void* bytes, uint32_t length) : CComponent(tag)
{
    SetBytes(bytes, length);
}

void CStringComp::SetBytes(const void* bytes, uint32_t length)
{
    // A null pointer gives an empty body whatever the length says. Buffer and size change together
    // here, so that BodyWritable holds afterwards.
    if (!bytes || length == 0) {
        m_Bytes.clear();
        m_Size = 0;
        return;
    }
    const auto* p = static_cast<const uint8_t*>(bytes);
    m_Bytes.assign(p, p + length);
    m_Size = length;
}

void CStringComp::CopyFrom(const CComponent* source)
{
    if (!SameTag(source) || source == this)
        return;
    // The size is taken even from a source of another class, which has no m_Bytes to give.
    // BodyWritable then refuses to write as long as the buffer here is shorter than that size.
    m_Size = source->GetSize();
    if (auto* s = dynamic_cast<const CStringComp*>(source))
        m_Bytes = s->m_Bytes;
}

// Takes its length from m_Size, so the size has to be set first, as Read does before ReadBody.
void CStringComp::AllocBody() { m_Bytes.assign(m_Size, 0); }
// The size stays as it was. A text with a size above 0 cannot be written after this until it gets
// its bytes again.
void CStringComp::FreeBody() { m_Bytes.clear(); }

CString CStringComp::GetText() const
{
    // The smaller of the two lengths is used because FreeBody empties the buffer without touching
    // the size.
    size_t n = std::min<size_t>(m_Size, m_Bytes.size());
    // One final NUL is left out of the text, also for the classes that count it in their size.
    // Further NUL bytes before it stay in.
    if (n > 0 && m_Bytes[n - 1] == 0)
        --n;
    return CString(reinterpret_cast<const char*>(m_Bytes.data()), n);
}

int CStringComp::WriteBody(CFile* file)
{
    if (!file || m_Bytes.size() < m_Size)
        return -200;
    // Writes m_Size bytes and not the whole buffer, so a NUL trimmed in ReadBody does not go out
    // again.
    return file->Write(m_Bytes.data(), m_Size) ? 0 : -200;
}

int CStringComp::ReadBody(CFile* file)
{
    if (!file)
        return -100;
    AllocBody();
    if (file->Read(m_Bytes.data(), m_Size) != m_Size)
        return -100;
    // Only the size shrinks and the buffer keeps the byte: "ABC" with a NUL is read as 4 bytes and
    // ends with m_Size 3 and m_Bytes of length 4. Just one NUL is dropped, however many there are.
    if (m_TrimNul && m_Size > 0 && m_Bytes[m_Size - 1] == 0)
        --m_Size;
    return 0;
}

// The last byte of a program may well be zero and belongs to the data, so trimming is switched
// off; otherwise such a program would be written back one byte shorter.
ThermocycleProgramComp::ThermocycleProgramComp(const char* tag) : CStringComp(tag) { m_TrimNul = false; }

ThermocycleProgramComp::ThermocycleProgramComp(const char* tag, const void* bytes, uint32_t length)
    : CStringComp(tag, bytes, length)
{
    m_TrimNul = false;
}

// Trimming would break the word count: two words of 8 bytes whose last byte is zero would shrink
// to 7, and GetWordCount would report one word.
CWordArrayComp::CWordArrayComp(const char* tag) : CStringComp(tag) { m_TrimNul = false; }

uint32_t CWordArrayComp::GetWord(uint32_t index) const
{
    // An index past the last whole word reads as 0, and so does one whose bytes were released by
    // FreeBody. A size of 10 holds two words, and the last two bytes cannot be reached here.
    if (index >= GetWordCount() || m_Bytes.size() < (index + 1) * 4u)
        return 0;
    uint32_t w;
    // Copied byte by byte because the buffer need not be aligned for a 32-bit read. The word comes
    // out in the byte order of the machine.
    std::memcpy(&w, m_Bytes.data() + index * 4, 4);
    return w;
}

// ---------------------------------------------------------------- containers

CContainerComp::CContainerComp(const char* tag) : CComponent(tag) { m_Size = 2; }

CContainerComp::~CContainerComp() = default;

void CContainerComp::Recompute()
{
    // The body begins with the u16 count, so an empty container has size 2. Children with bodies
    // of 4 and 10 bytes bring it to 2 + 12 + 18 = 32. The sum runs in 64 bits so that it is capped
    // at the end and does not wrap on the way.
    uint64_t size = 2;
    for (const auto& c : m_Children)
        size += c->GetTotalSize();
    m_Size = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu));
    m_Count = static_cast<uint16_t>(std::min<size_t>(m_Children.size(), 0xFFFF));
}

void CContainerComp::CopyFrom(const CComponent* source)
{
    // Copying onto itself has to stop here: FreeBody below would destroy the very children that
    // are to be copied.
    if (!SameTag(source) || source == this)
        return;
    auto* c = dynamic_cast<const CContainerComp*>(source);
    if (!c) {
        m_Size = source->GetSize();
        return;
    }
    FreeBody();
    // The size keeps whatever the source counts beyond its children, and
    // follows each child whose copy writes another size than its source
    // (or is not copied at all), so that it always counts what is written.
    int64_t size = c->m_Size;
    for (const auto& child : c->m_Children) {
        // Takes out the source child's share and then adds what the copy will write. With a source
        // size of 32 and one child whose copy is a byte shorter, the result is 31.
        size -= child->GetTotalSize();
        if (auto copy = CloneComponent(child.get())) {
            size += copy->GetTotalSize();
            m_Children.push_back(std::move(copy));
        }
    }
    m_Count = c->m_Count;
    m_Size = static_cast<uint32_t>(std::clamp<int64_t>(size, 0, 0xFFFFFFFF));
}

void CContainerComp::FreeBody() { m_Children.clear(); }

// The pointer must come from new and belongs to the container from this call on, so the caller
// must not delete it.
void CContainerComp::AddChild(CComponent* child) { AddChild(std::unique_ptr<CComponent>(child)); }

void CContainerComp::AddChild(std::unique_ptr<CComponent> child)
{
    if (!child)
        return;
    // The child's size is taken once, at this moment, so fill the child before adding it; growth
    // afterwards does not reach m_Size here. The size is added and not recomputed, which keeps
    // bytes that a container counts beyond its children.
    m_Size += child->GetTotalSize();
    m_Children.push_back(std::move(child));
    m_Count = static_cast<uint16_t>(m_Children.size());
}

void CContainerComp::RemoveChild(ChildList::iterator position)
{
    if (position == m_Children.end())
        return;
    // Read before the erase, which destroys the child. The child's size must still be the one that
    // was counted for it, or the container's size drifts.
    m_Size -= (*position)->GetTotalSize();
    m_Children.erase(position);
    m_Count = static_cast<uint16_t>(m_Children.size());
}

CComponent* CContainerComp::FindChild(const char* tag) const
{
    // Looks at direct children only and does not go down into containers among them.
    for (const auto& c : m_Children)
        if (c->HasTag(tag))
            return c.get();
    return nullptr;
}

int CContainerComp::WriteBody(CFile* file)
{
    // The count goes first because ReadBody expects it ahead of the children. m_Count is written
    // as stored, so it has to match the list.
    if (!file || !kvr::WriteU16BE(*file, m_Count))
        return -200;
    return WriteChildren(file);
}

int CContainerComp::WriteChildren(CFile* file)
{
    for (const auto& c : m_Children) {
        // The first failure ends the loop and is passed up; what earlier children wrote stays in
        // the file.
        const int r = c->Write(file);
        if (r != 0)
            return r;
    }
    return 0;
}

int CContainerComp::ReadBody(CFile* file)
{
    if (!file)
        return -100;
    // Children from an earlier read go first, so reading twice replaces them and does not append.
    FreeBody();
    const int64_t start = file->GetPosition();
    // The end is measured from before the count, since m_Size includes its two bytes. A body of 32
    // bytes at position 100 ends at 132 and its first child starts at 102.
    m_ReadEnd = start + m_Size;
    if (m_Size < 2 || !kvr::ReadU16BE(*file, m_Count))
        return -100;
    // The outermost container sees a depth of 0, so 64 levels are read and the 65th is refused.
    // This bounds the recursion through ReadChildren when a file nests chunk within chunk.
    if (t_nesting >= kMaxNesting)
        return -300;
    // Raised only around the children, and lowered before the result is looked at, so that a
    // failed read leaves the depth as it found it.
    ++t_nesting;
    const int result = ReadChildren(file);
    --t_nesting;
    if (result != 0)
        return result;
    if (NormalisesAfterRead()) {
        // Whatever the body holds past its last whole child is dropped.
        if (file->GetPosition() < m_ReadEnd && file->Seek(m_ReadEnd, CFile::begin) < 0)
            return -100;
        // Needed even when the body was read to its end: a child may have shrunk, such as a text
        // that lost its NUL, and the count may have promised more children than came.
        Recompute();
    }
    return 0;
}

int ReadChildHead(CFile* file, int64_t end, uint8_t (&head)[8], uint32_t& size)
{
    const int64_t pos = file->GetPosition();
    // The child's head has to lie inside the parent's body, and not merely inside the file.
    if (end - pos < 8 || file->Read(head, 8) != 8)
        return -300;
    size = kvr::GetU32BE(head + 4);
    // With pos 102 and end 132, a child may have a body of 22 bytes at most. On success the file
    // stands behind the head.
    return static_cast<int64_t>(size) > end - pos - 8 ? -300 : 0;
}

int CContainerComp::ReadChildren(CFile* file)
{
    if (!file)
        return -100;
    const int64_t end = m_ReadEnd;
    for (uint32_t slot = 0; slot < m_Count; ++slot) {
        const int64_t pos = file->GetPosition();
        if (pos >= end)
            break; // the count promised more than the body holds
        uint8_t head[8];
        uint32_t size = 0;
        if (ReadChildHead(file, end, head, size) != 0)
            return -300;
        // The fifth byte stays zero, because the factory takes the tag as a terminated string.
        char tag[5] = {};
        std::memcpy(tag, head, 4);
        // A study's plate list belongs at the top of the study, and each
        // plate, followed by its embedded document, in that list alone:
        // inside any other chunk they are damage, and their sizes, which do
        // not count the plates, would not be what the writer writes.
        if (std::memcmp(tag, "RQPl", 4) == 0 || std::memcmp(tag, "MPLC", 4) == 0)
            return -300;
        std::unique_ptr<CComponent> child;
        ComponentFactory(tag, child);
        // ReadChildHead has only looked ahead. The child's own Read takes the head again, so the
        // file goes back to where the child begins.
        if (file->Seek(pos, CFile::begin) < 0)
            return -100;
        const int r = child->Read(file);
        if (r != 0)
            return r;
        // A child that read past its own size could not be written back as
        // read.
        if (file->GetPosition() > pos + 8 + static_cast<int64_t>(size))
            return -300;
        m_Children.push_back(std::move(child));
    }
    return 0;
}

// ---------------------------------------------------------------- registry

namespace {

// One row of the tag table. Its position is the index used by TagAt, TagKind and the makers in
// Registry, so a row inserted in the middle shifts the indices behind it, and the numbers in
// Registry have to follow.
struct TagEntry {
    const char* tag;
    char kind;
};

// Index = KVR2DataType.
constexpr TagEntry kTags[kTagCount] = {
    {"GLBL", 'X'}, {"VERS", 'L'}, {"PRER", 'B'}, {"POSR", 'B'}, {"LOGT", 'T'}, {"COMM", 'T'},
    {"PCRV", 'S'}, {"FTRD", 'B'}, {"DRKS", 'B'}, {"UOMC", 'S'}, {"PDYE", 'X'}, {"BKGD", 'X'},
    {"SPEC", 'C'}, {"TSMP", 'L'}, {"TPro", 'X'}, {"RFID", 'L'}, {"SPNM", 'T'}, {"SPON", 'B'},
    {"SPRV", 'B'}, {"SPCH", 'X'}, {"CNTL", 'C'}, {"CELS", 'X'}, {"CELL", 'X'}, {"ROWN", 'S'},
    {"COLN", 'S'}, {"HDAT", 'B'}, {"NAME", 'T'}, {"DESC", 'T'}, {"1CTL", 'S'}, {"CPLT", 'C'},
    {"CPNM", 'C'}, {"STVL", 'F'}, {"STUM", 'S'}, {"DYCD", 'L'}, {"RAWa", 'X'}, {"DETT", 'C'},
    {"DNAM", 'T'}, {"TASK", 'T'}, {"QANT", 'F'}, {"DUSE", 'B'}, {"CALI", 'X'}, {"RefN", 'T'},
    {"REPr", 'X'}, {"REPn", 'X'}, {"REPd", 'X'}, {"REPt", 'X'}, {"DETL", 'X'}, {"DETX", 'X'},
    {"DETN", 'T'}, {"DYER", 'T'}, {"DYEQ", 'T'}, {"DESC", 'T'}, {"COMT", 'T'}, {"COLR", 'X'},
    {"DATC", 'L'}, {"DATM", 'L'}, {"OWNR", 'T'}, {"LOCS", 'T'}, {"DASB", 'S'}, {"DAEB", 'S'},
    {"DATH", 'F'}, {"DAAB", 'B'}, {"DAAT", 'B'}, {"DAQF", 'S'}, {"RqDy", 'X'}, {"aDye", 'T'},
    {"Conf", 'F'}, {"MDPW", 'N'}, {"MPLC", 'X'}, {"RQPl", 'X'}, {"Path", 'T'}, {"RQPD", 'T'},
    {"EOPl", 'L'}, {"EOF ", 'L'}, {"CALR", 'T'}, {"ENDO", 'T'}, {"RQAT", 'S'},
};

// Packs the four bytes into one number, the first in the highest place: "CALI" becomes 0x43414C49.
// The cast to uint8_t comes first so that a byte above 127 is not sign-extended over its
// neighbours. Four readable bytes are needed.
uint32_t TagKey(const char* tag)
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(tag[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(tag[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(tag[2])) << 8) | static_cast<uint8_t>(tag[3]);
}

// Makers are plain functions because ComponentMaker is a function pointer; a class with a
// constructor from a tag can use MakeChunk.
std::unique_ptr<CComponent> MakeThermocycle(const char* tag) { return std::make_unique<ThermocycleProgramComp>(tag); }
std::unique_ptr<CComponent> MakeWordArray(const char* tag) { return std::make_unique<CWordArrayComp>(tag); }
std::unique_ptr<CComponent> MakeAcqData(const char* tag) { return std::make_unique<CAcqDataComp>(tag); }
template <class T> std::unique_ptr<CComponent> MakeChunk(const char* tag) { return std::make_unique<T>(tag); }

// Two steps lead from a tag to its class: index gives the table row for the packed tag, and makers
// gives the function for rows of kind 'X'. "DESC" stands in rows 27 and 51 and resolves to 51.
struct Registry {
    std::map<uint32_t, int> index;
    std::map<int, ComponentMaker> makers;

    Registry()
    {
        // In index order, so that a tag listed twice keeps its later index.
        for (int i = 0; i < kTagCount; ++i)
            index[TagKey(kTags[i].tag)] = i;
        // The special classes of this library; each further one adds its line.
        makers[14] = MakeThermocycle;
        // The numbers are rows of kTags, here "SPCH". A wrong number would give the class to
        // another tag without any error.
        makers[19] = MakeWordArray;
        for (int i : {34, 42, 43, 44, 45})
            makers[i] = MakeAcqData;
        // Calibration: PDYE, BKGD, CALI.
        for (int i : {10, 11, 40})
            makers[i] = MakeCalibrationComponent;
        // Plate setup, detectors, required dyes, global record.
        makers[0] = MakeChunk<CGlobalComp>;
        makers[21] = MakeChunk<CPlateSetupComp>;
        makers[22] = MakeChunk<CWellComp>;
        makers[46] = MakeChunk<CDetectorListComp>;
        makers[47] = MakeChunk<CDetectorComp>;
        makers[53] = MakeChunk<CColorComp>;
        makers[64] = MakeChunk<CRequiredDyeListComp>;
        makers[68] = MakeMultiPlateComp;
        makers[69] = MakeRQPlateComp;
    }
};

Registry& TheRegistry()
{
    // Built at the first call, once even if several threads arrive together. Since it does not
    // depend on start-up order, static objects elsewhere can register makers too.
    static Registry registry;
    return registry;
}

// A tag of fewer than four characters is padded with blanks ("EOF").
void NormaliseTag(const char* tag, char out[4])
{
    // Exactly four bytes are filled and no terminator is added, so callers that need one provide a
    // fifth byte. Characters after the fourth are ignored.
    std::memset(out, ' ', 4);
    if (!tag)
        return;
    for (int i = 0; i < 4 && tag[i]; ++i)
        out[i] = tag[i];
}

} // namespace

void EnsureTagRegistry() { (void)TheRegistry(); }

bool TagLookup(const char* tag, int& index)
{
    if (!tag)
        return false;
    char t[4];
    NormaliseTag(tag, t);
    const Registry& r = TheRegistry();
    auto it = r.index.find(TagKey(t));
    // index is left as the caller set it when the tag is unknown.
    if (it == r.index.end())
        return false;
    index = it->second;
    return true;
}

const char* TagAt(int index) { return index >= 0 && index < kTagCount ? kTags[index].tag : nullptr; }
// An index outside the table gives 'N', the same answer as MDPW, so one test covers both.
char TagKind(int index) { return index >= 0 && index < kTagCount ? kTags[index].kind : 'N'; }

void RegisterComponentClass(const char* tag, ComponentMaker maker)
{
    int index = -1;
    // Only kind 'X' accepts a maker, since the factory does not look into makers for the other
    // kinds. Other tags are ignored silently, and a second maker for the same tag replaces the
    // first.
    if (TagLookup(tag, index) && TagKind(index) == 'X')
        TheRegistry().makers[index] = maker;
}

bool ComponentFactory(const char* tag, std::unique_ptr<CComponent>& component)
{
    char t[5] = {};
    NormaliseTag(tag, t);
    int index = -1;
    if (!TagLookup(t, index) || TagKind(index) == 'N') {
        // The component is set although the result is false, so ReadChildren can go on without
        // checking. The plain class keeps the body bytes, which lets unknown chunks survive
        // reading and writing.
        component = std::make_unique<CComponent>(t);
        return false;
    }
    switch (TagKind(index)) {
    case 'L': component = std::make_unique<CLongComp>(t); break;
    case 'S': component = std::make_unique<CShortComp>(t); break;
    case 'B': component = std::make_unique<CByteComp>(t); break;
    case 'F': component = std::make_unique<CFloatComp>(t); break;
    case 'T': component = std::make_unique<CStringComp>(t); break;
    case 'C': component = std::make_unique<CContainerComp>(t); break;
    default: {
        const Registry& r = TheRegistry();
        // A special tag that has no maker still counts as known: its bytes are kept in a
        // COpaqueComp and the result is true.
        auto it = r.makers.find(index);
        if (it != r.makers.end())
            component = it->second(t);
        else
            component = std::make_unique<COpaqueComp>(t);
        break;
    }
    }
    return true;
}

std::unique_ptr<CComponent> CloneComponent(const CComponent* component)
{
    if (!component)
        return nullptr;
    std::unique_ptr<CComponent> copy;
    // The class of the copy follows from the tag and not from the class of the source. CopyFrom
    // then takes over what the two classes have in common.
    ComponentFactory(component->TagBytes(), copy);
    // A tag holding a NUL byte has no class and would come back padded
    // with blanks: such a chunk is copied whole, its tag bytes kept.
    if (std::memcmp(copy->TagBytes(), component->TagBytes(), 4) != 0 && typeid(*component) == typeid(CComponent))
        return std::make_unique<CComponent>(*component);
    // TagBytes is not terminated; the factory reads four bytes at most.
    copy->CopyFrom(component);
    return copy;
}
