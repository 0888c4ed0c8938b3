/*
 * Turns a global record into tagged child chunks and back, and holds the bytes of a cycler
 * program. Fill adds a child for each number and each non-empty text; GetGlobalComplex walks the
 * children and sets the fields whose class and tag it knows. Numbers other than the version are
 * narrowed to 16 or 8 bits on the way out, so what comes back can depend on what the target record
 * already held.
 */
#include "GlobalChunks.h"

#include <algorithm>
#include <cstring>

namespace {

void AddText(CContainerComp& c, const char* tag, const KVR2Text& text)
{
    // An empty text leaves no chunk at all, so reading the chunks into a record that already has a
    // text there keeps the old one.
    if (text.Length() > 0)
        c.AddChild(std::make_unique<CStringComp>(tag, text.Bytes(), text.Length()));
}

void TextFrom(KVR2Text& text, const CComponent& child)
{
    if (auto* s = dynamic_cast<const CStringComp*>(&child)) {
        // The declared size and the bytes held can differ; the smaller one keeps the copy inside
        // the buffer.
        const uint32_t n = std::min<uint32_t>(s->GetSize(), static_cast<uint32_t>(s->Bytes().size()));
        text.Set(s->Bytes().data(), n);
    }
}

// The stored byte as a signed number: 0xFF reads -1.
uint32_t SignedByte(uint8_t b) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b))); }

// A short chunk carries only the low half, so the upper half of the field is kept: 70000 is stored
// as 4464, and reading that into a record still at 70000 gives 70000, but into one at 0 gives
// 4464.
uint32_t WithLow16(uint32_t field, uint16_t v) { return (field & 0xFFFF0000u) | v; }

} // namespace

CGlobalComp::CGlobalComp(const char* tag) : CContainerComp(tag) {}

CGlobalComp::CGlobalComp(const KVR2GlobalComplex* record) : CContainerComp("GLBL")
{
    if (record)
        Fill(*record);
}

void CGlobalComp::Fill(const KVR2GlobalComplex& r)
{
    FreeBody();
    m_Size = 2;
    m_Count = 0;
    AddChild(std::make_unique<CLongComp>("VERS", r.m_Version));
    AddText(*this, "COMM", r.m_Comment);
    AddChild(std::make_unique<CShortComp>("PCRV", static_cast<uint16_t>(r.m_SampleVolume & 0xFFFF)));
    AddText(*this, "RefN", r.m_PassiveReference);
    AddChild(std::make_unique<CShortComp>("UOMC", static_cast<uint16_t>(r.m_UOMC & 0xFFFF)));
    // Only the low byte is stored and it is read back signed: 200 goes out as 0xC8 and returns as
    // 0xFFFFFFC8, which is -56.
    AddChild(std::make_unique<CByteComp>("FTRD", static_cast<uint8_t>(r.m_FTRD & 0xFF)));
    AddChild(std::make_unique<CByteComp>("DRKS", static_cast<uint8_t>(r.m_DRKS & 0xFF)));
    AddChild(std::make_unique<CByteComp>("PRER", static_cast<uint8_t>(r.m_PreRead & 0xFF)));
    AddChild(std::make_unique<CByteComp>("POSR", static_cast<uint8_t>(r.m_PostRead & 0xFF)));
    AddText(*this, "LOGT", r.m_LogText);
}

void CGlobalComp::GetGlobalComplex(KVR2GlobalComplex& r) const
{
    struct ByteField {
        const char* tag;
        uint32_t KVR2GlobalComplex::*field;
    };
    static const ByteField bytes[] = {
        {"FTRD", &KVR2GlobalComplex::m_FTRD},
        {"DRKS", &KVR2GlobalComplex::m_DRKS},
        {"PRER", &KVR2GlobalComplex::m_PreRead},
        {"POSR", &KVR2GlobalComplex::m_PostRead},
    };
    for (const auto& child : m_Children) {
        const CComponent& c = *child;
        // The class is tested before the tag, so a known tag on a child of the wrong class sets
        // nothing. When a tag repeats, the later child overwrites the earlier.
        if (auto* v = dynamic_cast<const CLongComp*>(&c)) {
            if (c.HasTag("VERS"))
                r.m_Version = v->GetValue();
        } else if (auto* s = dynamic_cast<const CShortComp*>(&c)) {
            if (c.HasTag("PCRV"))
                r.m_SampleVolume = WithLow16(r.m_SampleVolume, s->GetValue());
            else if (c.HasTag("UOMC"))
                r.m_UOMC = WithLow16(r.m_UOMC, s->GetValue());
        } else if (auto* b = dynamic_cast<const CByteComp*>(&c)) {
            for (const ByteField& f : bytes)
                if (c.HasTag(f.tag))
                    r.*f.field = SignedByte(b->GetValue());
        } else if (c.HasTag("COMM")) {
            TextFrom(r.m_Comment, c);
        } else if (c.HasTag("RefN")) {
            TextFrom(r.m_PassiveReference, c);
        } else if (c.HasTag("LOGT")) {
            TextFrom(r.m_LogText, c);
        }
    }
}

CString CGlobalComp::GetPassiveReference() const
{
    // The last text child of that tag wins, as in the whole record; a value
    // child of the tag sets no text there.
    const CStringComp* text = nullptr;
    for (const auto& child : m_Children)
        if (child->HasTag("RefN"))
            if (auto* s = dynamic_cast<const CStringComp*>(child.get()))
                text = s;
    if (!text)
        return {};
    const size_t n = std::min<size_t>(text->GetSize(), text->Bytes().size());
    return CString(reinterpret_cast<const char*>(text->Bytes().data()), n);
}

void ThermocycleProgram::Assign(const uint8_t* bytes, uint32_t length)
{
    m_Length = length;
    m_Bytes.reset();
    if (length == 0)
        return;
    // The new block starts zeroed, so a length without bytes gives that many zeros. The old block
    // is already released here, so bytes must not point into it.
    m_Bytes = std::make_unique<uint8_t[]>(length);
    if (bytes)
        std::memcpy(m_Bytes.get(), bytes, length);
}
