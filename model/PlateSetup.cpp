/*
 * Turns flat records of wells, detectors and dye names into trees of tagged chunks and back, and
 * reads and writes the chunk bodies that have fixed fields of their own. On the way out a
 * constructor or Fill takes a record, empties the chunk and adds children, after which WriteBody
 * can put the result in a file. On the way in ReadChildren or ReadBody rebuilds the chunk from the
 * file, and GetWellSetup or GetDetector copies the children it recognises into a record. Failures
 * come back as negative codes: -100 and -300 from reading, -200 from writing.
 */
#include "PlateSetup.h"

#include "Endian.h"

#include <algorithm>
#include <cstring>
#include <utility>

// ---------------------------------------------------------------- records

void KVR2Text::Set(const void* bytes, uint32_t length)
{
    // A null pointer counts as an empty text whatever length came with it, so memcpy below never
    // sees it.
    if (!bytes)
        length = 0;
    // The first call allocates even for an empty text, because the closing NUL needs a place.
    // m_Capacity leaves that extra byte out: after 10 characters the buffer has 11 bytes, and a
    // later text of 4 reuses it with the NUL at index 4.
    if (!m_Buffer || length > m_Capacity) {
        m_Buffer = std::make_unique<char[]>(static_cast<size_t>(length) + 1);
        m_Capacity = length;
    }
    if (length > 0)
        std::memcpy(m_Buffer.get(), bytes, length);
    m_Buffer[length] = 0;
    m_Length = length;
}

void KVR2Text::Clear()
{
    // Unlike setting an empty text, this gives the buffer back; Bytes() then answers a literal ""
    // until the next Set.
    m_Buffer.reset();
    m_Capacity = 0;
    m_Length = 0;
}

void KVR2WellSetup::Clear()
{
    m_Row = 0;
    m_Column = 0;
    // A cleared well has its flag set, the same state as a newly constructed record.
    m_Flag = 1;
    m_SampleName.Clear();
    m_Description.Clear();
    m_Detectors.clear();
}

KVR2WellDetector& KVR2WellSetup::AddDetector()
{
    // Each detector is allocated on its own, so the returned reference stays valid while more are
    // added and ends with Clear or the well itself.
    m_Detectors.push_back(std::make_unique<KVR2WellDetector>());
    return *m_Detectors.back();
}

void KVR2PlateSetup::FreeWells()
{
    m_Wells.clear();
    m_Count = 0;
}

void KVR2PlateSetup::SetWellCount(int count)
{
    // Resizing alone would keep the old entries: going from 96 wells to 96 would leave every
    // sample name in place. Emptying first makes each entry a new one, and references taken from
    // Well() end here.
    FreeWells();
    if (count < 1)
        return;
    m_Wells.resize(static_cast<size_t>(count));
    m_Count = count;
}

// ---------------------------------------------------------------- helpers

namespace {

void AddText(CContainerComp& c, const char* tag, const CString& text)
{
    // An empty text gets no chunk at all. GetDetector starts from defaults, so the missing child
    // still reads back as empty.
    if (!text.empty())
        c.AddChild(std::make_unique<CStringComp>(tag, text));
}

// Sample name and description go in when their first byte is not NUL, the
// detector's name and task when they are not empty.
void AddText(CContainerComp& c, const char* tag, const KVR2Text& text, bool leadingText)
{
    // The two tests differ for a text such as NUL, A, B of length 3: as a sample name it is left
    // out, as a task it is stored with all three bytes.
    if (leadingText ? text.StartsWithText() : text.Length() > 0)
        c.AddChild(std::make_unique<CStringComp>(tag, text.Bytes(), text.Length()));
}

// The value's type is taken from T's GetValue, so T cannot be deduced and has to be named in the
// call; the argument is converted to exactly what that chunk holds.
template <class T> void AddValue(CContainerComp& c, const char* tag, decltype(std::declval<T>().GetValue()) v)
{
    c.AddChild(std::make_unique<T>(tag, v));
}

void SetFromChild(KVR2Text& text, const CComponent& child)
{
    if (auto* s = dynamic_cast<const CStringComp*>(&child)) {
        // The stated size and the bytes actually held can differ, as in a chunk that was only
        // given a size; the smaller of the two keeps the copy inside the held bytes.
        const uint32_t n = std::min<uint32_t>(s->GetSize(), static_cast<uint32_t>(s->Bytes().size()));
        text.Set(s->Bytes().data(), n);
    }
}

// Leaves out untouched when the child carries the expected tag but is of another class, so the
// caller's default survives. Callers that pass a temporary must test the result before using it.
template <class T> bool ValueOf(const CComponent& child, decltype(std::declval<T>().GetValue())& out)
{
    if (auto* v = dynamic_cast<const T*>(&child)) {
        out = v->GetValue();
        return true;
    }
    return false;
}

// Passes over whatever a body holds after its last whole child.
int ReadToEnd(CFile& file, int64_t end)
{
    // A position already at or past the end is left alone; the file is never moved backwards here.
    if (file.GetPosition() < end && file.Seek(end, CFile::begin) < 0)
        return -100;
    return 0;
}

} // namespace

// ---------------------------------------------------------------- CELL

CWellComp::CWellComp(const char* tag) : CContainerComp(tag) { m_Size = kFixedBytes; }

CWellComp::CWellComp(const KVR2WellSetup& well) : CWellComp("CELL") { Fill(well); }

void CWellComp::CopyFrom(const CComponent* source)
{
    CContainerComp::CopyFrom(source);
    // The base copy handles what all containers share. The three head fields are taken over only
    // from another CWellComp; a source of a different class leaves them as they are.
    if (auto* w = dynamic_cast<const CWellComp*>(source); w && w != this) {
        m_Row = w->m_Row;
        m_Column = w->m_Column;
        m_Flag = w->m_Flag;
    }
}

void CWellComp::Fill(const KVR2WellSetup& well)
{
    // Children of an earlier fill must go first, and size and count return to those of a well
    // without children before AddChild is used again.
    FreeBody();
    m_Size = kFixedBytes;
    m_Count = 0;
    m_Row = well.m_Row;
    m_Column = well.m_Column;
    // Only the low byte survives: a flag of 0x0102 is stored as 2, and GetWellSetup later reports
    // it as 1.
    m_Flag = static_cast<uint8_t>(well.m_Flag & 0xFF);
    AddText(*this, "NAME", well.m_SampleName, true);
    AddText(*this, "DESC", well.m_Description, true);
    // Each detector becomes a DETT container. Its name and task may be missing, but quantity and
    // use are written in every case.
    for (const auto& d : well.m_Detectors) {
        auto dett = std::make_unique<CContainerComp>("DETT");
        AddText(*dett, "DNAM", d->m_Name, false);
        AddText(*dett, "TASK", d->m_Task, false);
        AddValue<CFloatComp>(*dett, "QANT", d->m_Quantity);
        AddValue<CByteComp>(*dett, "DUSE", static_cast<uint8_t>(d->m_Use & 0xFF));
        AddChild(std::move(dett));
    }
}

// Adds to the record instead of resetting it: detectors already there stay, and a text without a
// matching child keeps its old value. Pass a cleared record, as GetPlateSetupInfo does through
// SetWellCount.
void CWellComp::GetWellSetup(KVR2WellSetup& well) const
{
    well.m_Row = m_Row;
    well.m_Column = m_Column;
    well.m_Flag = m_Flag != 0 ? 1 : 0;
    for (const auto& child : m_Children) {
        if (child->HasTag("NAME")) {
            SetFromChild(well.m_SampleName, *child);
        } else if (child->HasTag("DESC")) {
            SetFromChild(well.m_Description, *child);
        } else if (child->HasTag("DETT")) {
            // The record gets its detector before the class check, so a DETT that is not a
            // container still counts as one detector with default values.
            KVR2WellDetector& d = well.AddDetector();
            auto* dett = dynamic_cast<const CContainerComp*>(child.get());
            if (!dett)
                continue;
            for (const auto& c : dett->GetChildren()) {
                uint8_t use = 1;
                if (c->HasTag("DNAM"))
                    SetFromChild(d.m_Name, *c);
                else if (c->HasTag("TASK"))
                    SetFromChild(d.m_Task, *c);
                else if (c->HasTag("QANT"))
                    ValueOf<CFloatComp>(*c, d.m_Quantity);
                else if (c->HasTag("DUSE") && ValueOf<CByteComp>(*c, use))
                    d.m_Use = use != 0 ? 1 : 0;
            }
        }
    }
}

int CWellComp::WriteBody(CFile* file)
{
    if (!file)
        return -200;
    // Seven bytes, big-endian: count at 0, row at 2, column at 4, flag at 6. Row 1 and column 11
    // give 00 01 00 0B after the count.
    uint8_t head[kFixedBytes];
    kvr::PutU16BE(head, m_Count);
    kvr::PutU16BE(head + 2, m_Row);
    kvr::PutU16BE(head + 4, m_Column);
    head[6] = m_Flag;
    if (!file->Write(head, sizeof head))
        return -200;
    return WriteChildren(file);
}

int CWellComp::ReadChildren(CFile* file)
{
    if (!file)
        return -100;
    // The container has read the count; row, column and flag follow.
    uint8_t head[kFixedBytes - 2];
    // The five remaining head bytes must lie inside this chunk's body; without the test a short
    // CELL would take bytes of the next chunk as its row and column.
    if (m_ReadEnd - file->GetPosition() < static_cast<int64_t>(sizeof head) ||
        file->Read(head, sizeof head) != sizeof head)
        return -100;
    m_Row = kvr::GetU16BE(head);
    m_Column = kvr::GetU16BE(head + 2);
    m_Flag = head[4];
    const int r = CContainerComp::ReadChildren(file);
    if (r != 0)
        return r;
    // The next chunk starts at m_ReadEnd, so the position has to be there even when bytes follow
    // the last child.
    if (ReadToEnd(*file, m_ReadEnd) != 0)
        return -100;
    // Bytes skipped after the last child are not kept, so the size read from the file may be too
    // large. Size and count are worked out again from the children held, which is what WriteBody
    // puts out.
    m_Size = kFixedBytes;
    for (const auto& c : m_Children)
        m_Size += c->GetTotalSize();
    m_Count = static_cast<uint16_t>(m_Children.size());
    return 0;
}

// ---------------------------------------------------------------- CELS

CPlateSetupComp::CPlateSetupComp(const char* tag) : CContainerComp(tag) {}

CPlateSetupComp::CPlateSetupComp(const KVR2PlateSetup& setup) : CContainerComp("CELS")
{
    // The count is a 16-bit field, so wells beyond the first 65535 are left out.
    const int n = std::min(setup.GetWellCount(), 0xFFFF);
    for (int i = 0; i < n; ++i)
        AddChild(std::make_unique<CWellComp>(setup.Well(i)));
}

int CPlateSetupComp::ReadChildren(CFile* file)
{
    if (!file)
        return -100;
    const int64_t end = m_ReadEnd;
    // Every CELL takes at least its chunk head and fixed part: a count the
    // body cannot hold is damage, refused before anything is made for it.
    if (static_cast<int64_t>(m_Count) * (8 + CWellComp::kFixedBytes) > end - file->GetPosition())
        return -300;
    // Counts CELL chunks only, so a foreign chunk between wells does not use up one of the m_Count
    // places.
    size_t wells = 0;
    while (file->GetPosition() < end && wells < m_Count) {
        // Remembered because the head is read here only to learn tag and size; CWellComp::Read
        // starts at the chunk's first byte and needs the file back there.
        const int64_t pos = file->GetPosition();
        uint8_t head[8];
        uint32_t size = 0;
        if (ReadChildHead(file, end, head, size) != 0)
            return -300;
        if (std::memcmp(head, "CELL", 4) != 0) {
            // Not a well: passed over.
            if (file->Seek(size, CFile::current) < 0)
                return -100;
            continue;
        }
        // A well without its fixed part is no well the writer can write
        // back as it was read.
        if (size < CWellComp::kFixedBytes)
            return -100;
        if (file->Seek(pos, CFile::begin) < 0)
            return -100;
        auto well = std::make_unique<CWellComp>();
        const int r = well->Read(file);
        if (r != 0)
            return r;
        // m_Count came from the file and bounds this loop, so the well goes straight into the list
        // and not through AddChild.
        m_Children.push_back(std::move(well));
        ++wells;
    }
    return 0;
}

// ---------------------------------------------------------------- COLR

CColorComp::CColorComp(const char* tag) : CComponent(tag) { m_Size = 3; }

CColorComp::CColorComp(const char* tag, const uint8_t color[3]) : CColorComp(tag)
{
    std::memcpy(m_Color, color, 3);
}

void CColorComp::CopyFrom(const CComponent* source)
{
    // The copy writes what the source writes: a colour read from an empty
    // body stays without its three bytes, as its container counted it.
    if (auto* c = dynamic_cast<const CColorComp*>(source); c && c != this) {
        std::memcpy(m_Color, c->m_Color, 3);
        m_Size = c->m_Size;
    }
}

int CColorComp::WriteBody(CFile* file)
{
    return file && file->Write(m_Color, 3) ? 0 : -200;
}

int CColorComp::ReadBody(CFile* file)
{
    // The size test comes before the read, so that a body of one or two bytes fails without taking
    // bytes of the chunk after it.
    if (!file || m_Size < 3 || file->Read(m_Color, 3) != 3)
        return -100;
    // A longer body from another writer: the colour is its start.
    if (m_Size > 3 && file->Seek(m_Size - 3, CFile::current) < 0)
        return -100;
    // The size has to match the three bytes WriteBody puts out. A body of 5 is read as 3, skipped
    // by 2 and from then on counts as 3.
    m_Size = 3;
    return 0;
}

// ---------------------------------------------------------------- DETX

CDetectorComp::CDetectorComp(const char* tag) : CContainerComp(tag) {}

CDetectorComp::CDetectorComp(const KVR2Detector& detector) : CContainerComp("DETX") { Fill(detector); }

void CDetectorComp::Fill(const KVR2Detector& d)
{
    FreeBody();
    // Without children the body is just the two bytes of the child count.
    m_Size = 2;
    m_Count = 0;
    AddText(*this, "DETN", d.m_Name);
    AddText(*this, "DYER", d.m_Reporter);
    AddText(*this, "DYEQ", d.m_Quencher);
    AddText(*this, "DESC", d.m_Description);
    AddText(*this, "COMT", d.m_Comment);
    AddChild(std::make_unique<CColorComp>("COLR", d.m_Color));
    // Zero and negative times get no chunk and therefore read back as 0.
    if (d.m_Created > 0)
        AddValue<CLongComp>(*this, "DATC", static_cast<uint32_t>(d.m_Created));
    if (d.m_Modified > 0)
        AddValue<CLongComp>(*this, "DATM", static_cast<uint32_t>(d.m_Modified));
    AddText(*this, "OWNR", d.m_Owner);
    AddText(*this, "LOCS", d.m_Locus);
    AddValue<CShortComp>(*this, "DASB", d.m_BaselineStart);
    AddValue<CShortComp>(*this, "DAEB", d.m_BaselineEnd);
    AddValue<CFloatComp>(*this, "DATH", d.m_Threshold);
    AddValue<CByteComp>(*this, "DAAB", static_cast<uint8_t>(d.m_AutoBaseline & 0xFF));
    AddValue<CByteComp>(*this, "DAAT", static_cast<uint8_t>(d.m_AutoThreshold & 0xFF));
    // Wider values lose their upper half: 0x12345 is stored as 0x2345.
    AddValue<CShortComp>(*this, "DAQF", static_cast<uint16_t>(d.m_DAQF & 0xFFFF));
}

void CDetectorComp::GetDetector(KVR2Detector& d) const
{
    // Every field without a matching child must end up at its default, so nothing from an earlier
    // use of the record may remain. Where a tag occurs twice, the later child overwrites the
    // earlier one.
    d.SetDefaults();
    struct TextField {
        const char* tag;
        CString KVR2Detector::*field;
    };
    // Ties each text tag to the record member it fills; a further text field needs a row here and
    // an AddText in Fill.
    static const TextField texts[] = {
        {"DETN", &KVR2Detector::m_Name},    {"DYER", &KVR2Detector::m_Reporter},
        {"DYEQ", &KVR2Detector::m_Quencher}, {"DESC", &KVR2Detector::m_Description},
        {"COMT", &KVR2Detector::m_Comment}, {"OWNR", &KVR2Detector::m_Owner},
        {"LOCS", &KVR2Detector::m_Locus},
    };
    for (const auto& child : m_Children) {
        const CComponent& c = *child;
        bool done = false;
        for (const TextField& t : texts) {
            if (c.HasTag(t.tag)) {
                if (dynamic_cast<const CStringComp*>(&c))
                    d.*t.field = c.GetText();
                // Set even when the child is not a CStringComp: the tag has been recognised, and
                // the field keeps its default.
                done = true;
                break;
            }
        }
        if (done)
            continue;
        uint32_t u32 = 0;
        uint16_t u16 = 0;
        uint8_t u8 = 0;
        if (c.HasTag("COLR")) {
            if (auto* color = dynamic_cast<const CColorComp*>(&c))
                std::memcpy(d.m_Color, color->m_Color, 3);
        } else if (c.HasTag("DATC") && ValueOf<CLongComp>(c, u32)) {
            // Undoes the cast made in Fill; the chunk holds the time unsigned, the record signed.
            d.m_Created = static_cast<int32_t>(u32);
        } else if (c.HasTag("DATM") && ValueOf<CLongComp>(c, u32)) {
            d.m_Modified = static_cast<int32_t>(u32);
        } else if (c.HasTag("DASB") && ValueOf<CShortComp>(c, u16)) {
            d.m_BaselineStart = u16;
        } else if (c.HasTag("DAEB") && ValueOf<CShortComp>(c, u16)) {
            d.m_BaselineEnd = u16;
        } else if (c.HasTag("DATH")) {
            ValueOf<CFloatComp>(c, d.m_Threshold);
        } else if (c.HasTag("DAAB") && ValueOf<CByteComp>(c, u8)) {
            d.m_AutoBaseline = u8;
        } else if (c.HasTag("DAAT") && ValueOf<CByteComp>(c, u8)) {
            d.m_AutoThreshold = u8;
        } else if (c.HasTag("DAQF") && ValueOf<CShortComp>(c, u16)) {
            d.m_DAQF = u16;
        }
    }
}

CString CDetectorComp::GetDetectorName() const
{
    const CComponent* n = FindChild("DETN");
    return n ? n->GetText() : CString();
}

// ---------------------------------------------------------------- DETL

CDetectorListComp::CDetectorListComp(const char* tag) : CContainerComp(tag) {}

int CDetectorListComp::GetDetectorCount() const
{
    // Counts by class, not by tag, the same test DetectorAt uses, so every index below this count
    // finds a detector.
    int n = 0;
    for (const auto& c : m_Children)
        n += dynamic_cast<const CDetectorComp*>(c.get()) ? 1 : 0;
    return n;
}

const CDetectorComp* CDetectorListComp::DetectorAt(int n) const
{
    for (const auto& c : m_Children) {
        auto* d = dynamic_cast<const CDetectorComp*>(c.get());
        // n drops only on detectors. With the children other, A, B and n = 1, the first is passed
        // over, A lowers n to 0 and B is returned; a negative n finds nothing.
        if (d && n-- == 0)
            return d;
    }
    return nullptr;
}

bool CDetectorListComp::RemoveDetector(const CString& name)
{
    for (auto it = m_Children.begin(); it != m_Children.end(); ++it) {
        auto* d = dynamic_cast<const CDetectorComp*>(it->get());
        if (d && d->GetDetectorName() == name) {
            // Removal ends the iterator's life, so the loop has to be left at once.
            RemoveChild(it);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- RqDy

CRequiredDyeListComp::CRequiredDyeListComp(const char* tag) : CContainerComp(tag) {}

CRequiredDyeListComp::CRequiredDyeListComp(const char* tag, const CString& name) : CContainerComp(tag)
{
    AppendName(name);
}

CRequiredDyeListComp::CRequiredDyeListComp(const char* tag, const CString* names, int n) : CContainerComp(tag)
{
    // A null array gives an empty list, and empty names are dropped by AppendName, so the list can
    // be shorter than n.
    for (int i = 0; names && i < n; ++i)
        AppendName(names[i]);
}

bool CRequiredDyeListComp::AppendName(const CString& name)
{
    if (name.empty())
        return false;
    AddChild(std::make_unique<CStringComp>("aDye", name));
    return true;
}

bool CRequiredDyeListComp::FindName(const CString& name) const
{
    for (const auto& c : m_Children)
        if (c->HasTag("aDye") && c->GetText() == name)
            return true;
    return false;
}

bool CRequiredDyeListComp::RemoveName(const CString& name)
{
    for (auto it = m_Children.begin(); it != m_Children.end(); ++it) {
        if ((*it)->HasTag("aDye") && (*it)->GetText() == name) {
            RemoveChild(it);
            return true;
        }
    }
    return false;
}

int CRequiredDyeListComp::GetNameCount() const
{
    int n = 0;
    for (const auto& c : m_Children)
        n += c->HasTag("aDye") ? 1 : 0;
    return n;
}

int CRequiredDyeListComp::GetNames(CString*& names) const
{
    const int n = GetNameCount();
    if (n == 0)
        return 0;
    // The caller's pointer must be null or come from new[]. It is released only once there is a
    // name to hand over.
    delete[] names;
    names = new CString[static_cast<size_t>(n)];
    int i = 0;
    // The same tag test as in GetNameCount keeps i below the n the array was made for.
    for (const auto& c : m_Children)
        if (c->HasTag("aDye"))
            names[i++] = c->GetText();
    return n;
}
