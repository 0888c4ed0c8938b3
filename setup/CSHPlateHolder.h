// The holder of one plate's wells, and the two ways the wells leave and
// enter it besides single wells: the document file's plate setup and the
// tab-separated setup text file. Wells are addressed by a 0-based index i,
// which is plate well i + 1.
#pragma once

#include "CSHSetupDoc.h"
#include "PlateRecord.h"
#include "ProbeRecord.h"

#include <memory>

class KVR2FileManager;
class KVR2PlateSetup;
class KVR2GlobalComplex;

// What the exchange needs of a document file. The file manager is the one
// implementation the program uses; tests stand in a file that fails.
class IPlateSetupFile {
public:
    virtual ~IPlateSetupFile() = default;
    virtual int GetPlateSize() = 0;
    virtual int GetPlateSetupInfo(KVR2PlateSetup* setup) = 0;
    virtual int ReplacePlateSetup(KVR2PlateSetup* setup) = 0;
    virtual int GetGlobalComplexInfo(KVR2GlobalComplex* record) = 0;
};

class CSHPlateHolder {
public:
    CSHPlateHolder();
    ~CSHPlateHolder();
    CSHPlateHolder(const CSHPlateHolder&) = delete;
    CSHPlateHolder& operator=(const CSHPlateHolder&) = delete;

    void DeletePlate();
    // Keeps a plate of the same valid size as it is; otherwise a new plate
    // by the creation rule (count 0 and no wells for an invalid size).
    void CreatePlate(int wellCount, RecordText name);
    // The plate itself (null when there is none); the holder keeps it.
    TAGPLATE* GetPlate() const { return m_plate.get(); }

    int GetWellCount() const;
    // A copy of well i + 1; a cleared record outside the plate.
    TAGWELL GetWell(int index) const;
    // Stores the whole record (also what IsEqual ignores). False outside the
    // plate; otherwise whether the setup of the well changed.
    bool SetWell(int index, const TAGWELL& well);
    // Some well has a sample name and a detector.
    bool HasSetup() const;

    void GetDetectorsForTask(CStringList& out, RecordText task) const;
    void GetSamplesForDetector(RecordText detector, CStringList& out, bool allSlots) const;
    // Well wellNumber (from 1): the first slot holding the detector is used
    // (omit clear) or omitted (omit set). No redraw, no notice.
    void SetDetectorUse(RecordText detector, int wellNumber, bool omit);

    // Stores the plate into the file's plate setup (store set) or loads it
    // from there. Load answers 1; store answers 1, or 0 when the setup could
    // not be written (after its message), so that no document is saved
    // without its plate. A null file manager does nothing and answers 1.
    int ExchangeWithDocument(bool store, CSHSetupDoc* document, KVR2FileManager* fileManager, RecordText plateName);
    int ExchangeWithDocument(bool store, CSHSetupDoc* document, IPlateSetupFile& file, RecordText plateName);

    // The setup text file: direction 1 exports (append: after what the file
    // holds), direction 0 imports. False after a message when it failed.
    bool TransferSetupFile(CSHSetupDoc* document, const CString& path, int direction, RecordText plateName,
                           bool append);
    bool ExportSetupFile(CSHSetupDoc* document, const CString& path, RecordText plateName, bool append)
    {
        return TransferSetupFile(document, path, 1, plateName, append);
    }
    bool ImportSetupFile(CSHSetupDoc* document, const CString& path, RecordText plateName)
    {
        return TransferSetupFile(document, path, 0, plateName, false);
    }

private:
    bool InPlate(int index) const;
    void StoreSetup(IPlateSetupFile& file, int wellCount, int columns);
    void LoadSetup(CSHSetupDoc* document, IPlateSetupFile& file, int wellCount, int rows, int columns);
    bool Export(CSHSetupDoc* document, const CString& path, const CString& plateName, const CStringList& detectors,
                const TAGPLATE& plate, bool append);
    bool Import(CSHSetupDoc* document, const CString& path, const CString& plateName);

    std::unique_ptr<TAGPLATE> m_plate;
};
