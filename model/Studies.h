// Relative quantification studies: the container of embedded plates (MPLC),
// one embedded plate (RQPl) and the plate document that lives inside it.
#pragma once

#include "Component.h"
#include "KVR2FileManager.h"

#include <memory>

// A whole plate document written inside another file: its header at the
// current position, filled with 0xFF, and its chunks up to an "EOPl".
class KVR2FILE_API KVR2FileManagerComponent : public KVR2FileManager {
public:
    KVR2FileManagerComponent() = default;
    KVR2FileManagerComponent(const KVR2FileManagerComponent& other);
    explicit KVR2FileManagerComponent(const KVR2FileManager& other);
    KVR2FileManagerComponent& operator=(const KVR2FileManager& other);
    KVR2FileManagerComponent& operator=(const KVR2FileManagerComponent& other);

    int WriteComponentFile(CFile* file) override;
    int ReadComponentFile(CFile* file) override;
    void UpdateHeaderOffsets(CComponent*) override {}
    int ReadHeaderData(CFile* file) override;
    int ReadHeaderData(KVR2HeaderData* header, CFile* file) override;
    int WriteHeaderData(CFile* file) override;
};

// One plate of a study. Its size counts only its own tag, size and count;
// the embedded plate follows and ends in its "EOPl".
class KVR2FILE_API CRQPlateComp : public CComponent {
public:
    explicit CRQPlateComp(const char* tag = "RQPl");
    ~CRQPlateComp() override;

    void CopyFrom(const CComponent* source) override;
    int Write(CFile* file) override;
    int WriteBody(CFile* file) override;
    int ReadBody(CFile* file) override;
    CString GetText() const override { return m_PlateName; }

    KVR2FileManagerComponent* GetPlate() const { return m_pPlate.get(); }
    KVR2FileManagerComponent* MakePlate();

    CString m_PlateName;
    CString m_LastModified;

private:
    std::unique_ptr<KVR2FileManagerComponent> m_pPlate;
};

// The study's plates, with their names and last-modified texts kept in
// parallel.
class KVR2FILE_API CMultiPlateComp : public CContainerComp {
public:
    explicit CMultiPlateComp(const char* tag = "MPLC");

    void CopyFrom(const CComponent* source) override;
    int Write(CFile* file) override;
    void FreeBody() override;
    int ReadChildren(CFile* file) override;

    // A plate added, or the first of a name removed, with its list entries.
    void AddPlate(std::unique_ptr<CRQPlateComp> plate);
    bool RemovePlate(const CString& name);
    // The first plate of the name (case-sensitive), or null.
    CRQPlateComp* FindPlate(const CString& name) const;

    CStringList m_PlateNames;
    CStringList m_LastModified;

protected:
    bool NormalisesAfterRead() const override { return false; }
    // 2 + 10 per plate, from the plates present.
    void Resize();
};

// The factory's makers for the two study chunks.
KVR2FILE_API std::unique_ptr<CComponent> MakeMultiPlateComp(const char* tag);
KVR2FILE_API std::unique_ptr<CComponent> MakeRQPlateComp(const char* tag);
