/*
 * Stores and loads little-endian binary data: numbers, counts, strings and objects with their
 * classes. One archive either appends to a growing buffer or walks through given bytes, and a
 * type's Serialize handles both directions by asking IsStoring. Classes and objects share one
 * running number, which the writer and the reader must advance in the same order, because later
 * records refer to classes by it. Damaged input ends in a CArchiveException.
 */
#include "Archive.h"

#include <bit>
#include <cstring>

namespace {

// A 16-bit tag below 0x7FFF is an object number, and with the top bit set a class number. 0x7FFF
// says that a 32-bit tag follows, where bit 31 marks a class.
constexpr uint16_t kNullTag = 0x0000;
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8000;
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr uint32_t kBigClassTag = 0x80000000u;

} // namespace

CArchive::CArchive() : m_storing(true) {}

// The span is a view, so the caller must keep the bytes alive while the archive reads them.
CArchive::CArchive(std::span<const uint8_t> data) : m_storing(false), m_data(data) {}

void CArchive::Write16(uint16_t v)
{
    m_out.push_back(static_cast<uint8_t>(v));
    m_out.push_back(static_cast<uint8_t>(v >> 8));
}

void CArchive::Write32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m_out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void CArchive::WriteDouble(double v)
{
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    Write32(static_cast<uint32_t>(bits));
    Write32(static_cast<uint32_t>(bits >> 32));
}

void CArchive::WriteBytes(std::span<const uint8_t> bytes)
{
    m_out.insert(m_out.end(), bytes.begin(), bytes.end());
}

void CArchive::WriteCount(uint32_t count)
{
    // 0xFFFF is the escape and cannot stand for itself: 65534 is written as FE FF, but 65535 as FF
    // FF FF FF 00 00.
    if (count < 0xFFFF) {
        Write16(static_cast<uint16_t>(count));
    } else {
        Write16(0xFFFF);
        Write32(count);
    }
}

void CArchive::Need(size_t n)
{
    // Subtracting avoids the overflow that m_pos + n could have with a huge n. It relies on m_pos
    // never passing the end, so call this before each advance.
    if (m_data.size() - m_pos < n)
        throw CArchiveException(CArchiveException::endOfFile, "the file ends early");
}

uint8_t CArchive::Read8()
{
    Need(1);
    return m_data[m_pos++];
}

uint16_t CArchive::Read16()
{
    Need(2);
    const uint16_t v = static_cast<uint16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
    m_pos += 2;
    return v;
}

uint32_t CArchive::Read32()
{
    Need(4);
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(m_data[m_pos + size_t(i)]) << (8 * i);
    m_pos += 4;
    return v;
}

double CArchive::ReadDouble()
{
    // Separate statements fix the order, low half first; within one expression the two reads could
    // happen in either order.
    const uint64_t lo = Read32();
    const uint64_t hi = Read32();
    return std::bit_cast<double>(lo | (hi << 32));
}

void CArchive::ReadBytes(std::span<uint8_t> bytes)
{
    Need(bytes.size());
    std::memcpy(bytes.data(), m_data.data() + m_pos, bytes.size());
    m_pos += bytes.size();
}

uint32_t CArchive::ReadCount()
{
    const uint16_t small = Read16();
    return small != 0xFFFF ? small : Read32();
}

void CArchive::WriteString(const std::string& text)
{
    const size_t n = text.size();
    // Lengths up to 254 take one byte; 300 becomes FF 2C 01. The 16-bit form stops at 0xFFFD
    // because ReadString takes 0xFFFE as the mark of a wide text, so 65534 already needs the
    // 32-bit form.
    if (n < 0xFF) {
        Write8(static_cast<uint8_t>(n));
    } else if (n < 0xFFFE) {
        Write8(0xFF);
        Write16(static_cast<uint16_t>(n));
    } else {
        Write8(0xFF);
        Write16(0xFFFF);
        Write32(static_cast<uint32_t>(n));
    }
    WriteBytes({reinterpret_cast<const uint8_t*>(text.data()), n});
}

std::string CArchive::ReadString()
{
    uint32_t n = Read8();
    if (n == 0xFF) {
        n = Read16();
        // 0xFFFE announces a wide text, which no file of ours holds.
        if (n == 0xFFFE)
            throw CArchiveException(CArchiveException::malformed, "a wide text");
        if (n == 0xFFFF)
            n = Read32();
    }
    Need(n);
    std::string text(reinterpret_cast<const char*>(m_data.data() + m_pos), n);
    m_pos += n;
    return text;
}

// The name goes into the file and is matched on reading, so changing it makes existing files
// unreadable.
const ArchiveClass CArchiveStringList::kClass = {"CStringList", 0};
const ArchiveFactory CArchiveStringList::kFactory = {&CArchiveStringList::kClass,
                                                     [] { return std::make_unique<CArchiveStringList>(); }};

void CArchiveStringList::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<uint32_t>(list.size()));
        for (const std::string& text : list)
            ar.WriteString(text);
        return;
    }
    list.clear();
    // Every text takes at least its prefix byte: a count beyond what is
    // left is a damaged file, found before anything is made for it.
    const uint32_t n = ar.ReadCount();
    if (n > ar.BytesLeft())
        throw CArchiveException(CArchiveException::endOfFile, "more texts than the file holds");
    for (uint32_t i = 0; i < n; ++i)
        list.push_back(ar.ReadString());
}

void CArchive::WriteObject(CArchiveObject* object)
{
    if (!object) {
        Write16(kNullTag);
        return;
    }
    if (auto it = m_objectIndex.find(object); it != m_objectIndex.end()) {
        if (it->second < kBigObjectTag) {
            Write16(static_cast<uint16_t>(it->second));
        } else {
            Write16(kBigObjectTag);
            Write32(it->second);
        }
        return;
    }
    // Classes are looked up by the address of their descriptor, so each class must return the same
    // ArchiveClass object every time.
    const ArchiveClass& cls = object->GetArchiveClass();
    if (auto it = m_classIndex.find(&cls); it != m_classIndex.end()) {
        // Number 0x7FFF must take the long form: with the class bit it would become 0xFFFF, the
        // new-class tag.
        if (it->second < kBigObjectTag) {
            Write16(static_cast<uint16_t>(kClassTag | it->second));
        } else {
            Write16(kBigObjectTag);
            Write32(kBigClassTag | it->second);
        }
    } else {
        Write16(kNewClassTag);
        Write16(cls.schema);
        const size_t len = std::strlen(cls.name);
        Write16(static_cast<uint16_t>(len));
        WriteBytes({reinterpret_cast<const uint8_t*>(cls.name), len});
        m_classIndex[&cls] = m_nextIndex++;
    }
    // The number is taken before Serialize, so nested objects get later ones, as in ReadObject. A
    // pointer back to this object then becomes a reference instead of endless recursion.
    m_objectIndex[object] = m_nextIndex++;
    object->Serialize(*this);
}

std::unique_ptr<CArchiveObject> CArchive::ReadObject(std::span<const ArchiveFactory> allowed, bool allowNull)
{
    const uint16_t tag = Read16();
    uint32_t objectTag;
    if (tag == kBigObjectTag)
        objectTag = Read32();
    else
        objectTag = (static_cast<uint32_t>(tag & kClassTag) << 16) | (tag & ~kClassTag);

    const LoadedClass* cls = nullptr;
    LoadedClass fresh;
    // Tested on the raw tag, since 0xFFFF widens to 0x80007FFF and would pass for a class number.
    if (tag == kNewClassTag) {
        fresh.schema = Read16();
        const uint16_t len = Read16();
        // Any class meant to be read back needs a name of 1 to 64 bytes.
        if (len == 0 || len > 64)
            throw CArchiveException(CArchiveException::badClass, "a class name of the wrong length");
        Need(len);
        fresh.name.assign(reinterpret_cast<const char*>(m_data.data() + m_pos), len);
        m_pos += len;
        cls = &(m_loadedClasses[m_nextIndex++] = fresh);
    } else if (!(objectTag & kBigClassTag)) {
        if (objectTag == kNullTag) {
            if (!allowNull)
                throw CArchiveException(CArchiveException::badClass, "a missing object");
            return nullptr;
        }
        // Every object of these files has one owner: a second reference
        // would mean two owners.
        throw CArchiveException(CArchiveException::badIndex, "a reference to an object already read");
    } else {
        const auto it = m_loadedClasses.find(objectTag & ~kBigClassTag);
        if (it == m_loadedClasses.end())
            throw CArchiveException(CArchiveException::badIndex, "an unknown class index");
        cls = &it->second;
    }

    const ArchiveFactory* factory = nullptr;
    // Compares the text of the names, so only classes the caller lists can be created.
    for (const auto& f : allowed)
        if (cls->name == f.cls->name)
            factory = &f;
    if (!factory)
        throw CArchiveException(CArchiveException::badClass, "the class \"" + cls->name + "\" does not belong here");
    m_nextIndex++; // the object takes the next number
    std::unique_ptr<CArchiveObject> object = factory->create();
    const uint32_t outer = m_schema;
    // Serialize sees the schema of its own class; the outer value returns afterwards for the rest
    // of the enclosing object.
    m_schema = cls->schema;
    object->Serialize(*this);
    m_schema = outer;
    return object;
}
