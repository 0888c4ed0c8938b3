// The wells of one plate of a document (the document's own plate or one plate
// of a study) and the document that hears about their changes. The hub's
// well requests, its plate checks and the plug-ins' reads of the plate end
// here. Indexes are 0-based: the hub's well number n is index n - 1.
#pragma once

#include "CSHPlateHolder.h"
#include "CXErr.h"

#include <memory>

// Bad plate size, bad index or missing record.
inline constexpr long kSetupErrBadArgument = 50;

class CSHWellSetup : public CObject {
public:
    CSHWellSetup();
    ~CSHWellSetup() override;
    CSHWellSetup(const CSHWellSetup&) = delete;
    CSHWellSetup& operator=(const CSHWellSetup&) = delete;

    // A fresh holder, with a plate of rows x columns wells when that count is
    // valid (the document is then remembered); 50 otherwise, the holder left
    // without a plate.
    CXErr NewPlate(const char* name, CSHSetupDoc* document, int rows, int columns);

    // out := the holder's plate (null when it has none); untouched without a
    // holder. The plate stays owned here.
    void GetPlate(TAGPLATE*& out) const;
    CSHPlateHolder* GetHolder() const { return m_holder.get(); }
    CSHSetupDoc* GetDocument() const { return m_document; }

    int GetWellCount() const;
    int GetRowCount() const;
    int GetColumnCount() const;

    CXErr GetWell(int index, TAGWELL* out) const;
    // Stores the well; when its setup changed, the grid cell is redrawn and
    // the document is marked modified with its results changed.
    CXErr SetWell(int index, const TAGWELL* well);

    void GetSamplesForDetector(RecordText detector, CStringList& out, bool allSlots) const;
    void GetDetectorsForTask(CStringList& out, RecordText task) const;
    void SetDetectorUse(RecordText detector, int wellNumber, bool omit);

    // Moves the plate into or out of the document file (asked of the document
    // with SH_CMD_GETFILEMANAGER when not given). 0 without a holder or a file
    // manager; otherwise the holder's answer.
    int ExchangeWithDocument(bool store, CSHSetupDoc* document, KVR2FileManager* fileManager);

    bool ImportSetupFile(CSHSetupDoc* document, const CString& path);
    bool ExportSetupFile(CSHSetupDoc* document, const CString& path, bool append);

private:
    CString PlateName() const;

    std::unique_ptr<CSHPlateHolder> m_holder;
    CSHSetupDoc* m_document = nullptr;
};
