// The document's global record (GLBL) and the thermal cycler program that
// the document keeps as opaque bytes (TPro).
#pragma once

#include "Component.h"
#include "PlateSetup.h"

#include <cstdint>
#include <memory>

class KVR2FILE_API KVR2GlobalComplex {
public:
    uint32_t m_Version = 512;
    KVR2Text m_Comment;
    uint32_t m_SampleVolume = 0;
    KVR2Text m_PassiveReference;
    uint32_t m_UOMC = 1;
    uint32_t m_FTRD = 0;
    uint32_t m_DRKS = 0;
    uint32_t m_PreRead = 0;
    uint32_t m_PostRead = 0;
    KVR2Text m_LogText;

    void SetComment(const CString& text) { m_Comment.Set(text); }
    void GetComment(CString& text) const { text = m_Comment.Str(); }
    void SetPassiveReference(const CString& text) { m_PassiveReference.Set(text); }
    void SetPassiveReference(const void* bytes, uint32_t length) { m_PassiveReference.Set(bytes, length); }
};

class KVR2FILE_API CGlobalComp : public CContainerComp {
public:
    explicit CGlobalComp(const char* tag = "GLBL");
    // A null record gives an empty GLBL.
    explicit CGlobalComp(const KVR2GlobalComplex* record);

    void Fill(const KVR2GlobalComplex& record);
    // Each child sets its field; fields without a child keep their values.
    void GetGlobalComplex(KVR2GlobalComplex& record) const;
    // The passive reference field alone, as GetGlobalComplex gives it;
    // empty without one.
    CString GetPassiveReference() const;
};

// The thermal cycler program's bytes; bytes may be absent with a length.
class KVR2FILE_API ThermocycleProgram {
public:
    uint32_t m_Length = 0;
    std::unique_ptr<uint8_t[]> m_Bytes;

    void Assign(const uint8_t* bytes, uint32_t length);
};
