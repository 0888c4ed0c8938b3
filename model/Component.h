// Chunks of a run document and their in-memory components. A chunk is a
// four-byte tag, a big-endian u32 body size and the body; containers hold
// further chunks in their bodies.
#pragma once

#include "CFile.h"
#include "Collections.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#ifndef KVR2FILE_API
#define KVR2FILE_API __attribute__((visibility("default")))
#endif

class KVR2FILE_API CComponent : public CObject {
public:
    explicit CComponent(const char* tag);
    ~CComponent() override;

    // Slots in this order; derived chunk classes override them.
    virtual void CopyFrom(const CComponent* source);
    virtual int Read(CFile* file, int& total);
    virtual int Read(CFile* file);
    virtual int Write(CFile* file);
    virtual uint32_t GetTotalSize() const;
    virtual void AllocBody();
    virtual void FreeBody();
    virtual bool IsPlateSetup() const;
    virtual bool IsThermocycleProgram() const;
    virtual CString GetText() const;
    virtual int WriteBody(CFile* file);
    virtual int ReadBody(CFile* file);
    virtual int WriteChildren(CFile* file);
    virtual int ReadChildren(CFile* file);

    std::string GetTag() const { return std::string(m_Tag, 4); }
    const char* TagBytes() const { return m_Tag; }
    bool HasTag(const char* tag) const;
    uint32_t GetSize() const { return m_Size; }
    void SetSize(uint32_t size) { m_Size = size; }

protected:
    // False when the body cannot be written as the size promises; Write then
    // refuses before any byte goes out.
    virtual bool BodyWritable() const { return true; }
    bool SameTag(const CComponent* other) const;

    char m_Tag[4];
    uint32_t m_Size = 0;
    // The body of a chunk whose class is not known here, kept so that it is
    // written back unchanged.
    std::vector<uint8_t> m_Raw;
};

// Stands for a chunk kind with a class of its own that this build does not
// model yet: known to the factory, its bytes kept and written back.
class KVR2FILE_API COpaqueComp : public CComponent {
public:
    using CComponent::CComponent;
};

// One fixed-width value.
template <class T, unsigned Width>
class CValueComp : public CComponent {
public:
    explicit CValueComp(const char* tag, T value = T()) : CComponent(tag), m_Value(value) { m_Size = Width; }
    void CopyFrom(const CComponent* source) override;
    int WriteBody(CFile* file) override;
    int ReadBody(CFile* file) override;
    T GetValue() const { return m_Value; }
    void SetValue(T value) { m_Value = value; }

protected:
    T m_Value;
};

using CLongComp = CValueComp<uint32_t, 4>;
using CShortComp = CValueComp<uint16_t, 2>;
using CByteComp = CValueComp<uint8_t, 1>;
using CFloatComp = CValueComp<float, 4>;

class KVR2FILE_API CStringComp : public CComponent {
public:
    explicit CStringComp(const char* tag);
    CStringComp(const char* tag, const char* text);
    CStringComp(const char* tag, const std::string& text);
    CStringComp(const char* tag, const void* bytes, uint32_t length);

    void CopyFrom(const CComponent* source) override;
    void AllocBody() override;
    void FreeBody() override;
    CString GetText() const override;
    int WriteBody(CFile* file) override;
    int ReadBody(CFile* file) override;

    // The body bytes (size of them count; a trimmed NUL may follow).
    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }
    void SetBytes(const void* bytes, uint32_t length);

protected:
    bool BodyWritable() const override { return m_Bytes.size() >= m_Size; }
    // Text bodies drop a final NUL from their size; opaque ones keep it.
    bool m_TrimNul = true;
    std::vector<uint8_t> m_Bytes;
};

// The thermal cycler program: bytes stored and given back unchanged.
class KVR2FILE_API ThermocycleProgramComp : public CStringComp {
public:
    explicit ThermocycleProgramComp(const char* tag = "TPro");
    ThermocycleProgramComp(const char* tag, const void* bytes, uint32_t length);
    bool IsThermocycleProgram() const override { return true; }
};

// 32-bit words kept as they lie in the file.
class KVR2FILE_API CWordArrayComp : public CStringComp {
public:
    explicit CWordArrayComp(const char* tag = "SPCH");
    uint32_t GetWordCount() const { return m_Size / 4; }
    uint32_t GetWord(uint32_t index) const;
};

class KVR2FILE_API CContainerComp : public CComponent {
public:
    using ChildList = std::list<std::unique_ptr<CComponent>>;

    explicit CContainerComp(const char* tag);
    ~CContainerComp() override;

    void CopyFrom(const CComponent* source) override;
    void FreeBody() override;
    int WriteBody(CFile* file) override;
    int ReadBody(CFile* file) override;
    int WriteChildren(CFile* file) override;
    int ReadChildren(CFile* file) override;

    // Takes ownership; the count and size follow.
    void AddChild(CComponent* child);
    void AddChild(std::unique_ptr<CComponent> child);
    void RemoveChild(ChildList::iterator position);
    // The first child with the tag, or null.
    CComponent* FindChild(const char* tag) const;
    const ChildList& GetChildren() const { return m_Children; }
    ChildList& GetChildren() { return m_Children; }
    uint16_t GetChildCount() const { return m_Count; }

protected:
    // After reading, count and size follow the children read; the few
    // containers whose children lie past their declared size say false.
    virtual bool NormalisesAfterRead() const { return true; }
    void Recompute();

    ChildList m_Children;
    uint16_t m_Count = 0;
    int64_t m_ReadEnd = 0; // end of the body being read
};

// The tag table: index = KVR2DataType.
constexpr int kTagCount = 77;
// Finds a tag (four bytes, case-sensitive); a tag listed twice maps to its
// later index.
KVR2FILE_API bool TagLookup(const char* tag, int& index);
// The four characters of an index, or null.
KVR2FILE_API const char* TagAt(int index);
// 'L' u32, 'S' u16, 'B' byte, 'F' float, 'T' text, 'C' container,
// 'X' special class, 'N' no class.
KVR2FILE_API char TagKind(int index);
// Builds the registry when it does not exist yet.
KVR2FILE_API void EnsureTagRegistry();

// Makes a component for a tag. True when the tag has a class; false (and a
// plain CComponent carrying the tag) for an unknown tag or MDPW.
KVR2FILE_API bool ComponentFactory(const char* tag, std::unique_ptr<CComponent>& component);
// A deep copy made through the factory.
KVR2FILE_API std::unique_ptr<CComponent> CloneComponent(const CComponent* component);

// A special chunk class registers its maker for its tag.
using ComponentMaker = std::unique_ptr<CComponent> (*)(const char* tag);
KVR2FILE_API void RegisterComponentClass(const char* tag, ComponentMaker maker);

// Reads the 8-byte head (tag, big-endian size) of the child chunk at the
// file's position and checks that the whole child lies before end: -300
// when it does not, 0 with head and size filled otherwise.
int ReadChildHead(CFile* file, int64_t end, uint8_t (&head)[8], uint32_t& size);
