// The plate setups of a document kept in step with its file. A single-plate
// document has one setup; the detector list and the plates of a study come
// with the detector library and the study code.
#pragma once

#include "CSHWellSetup.h"

#include <memory>

class CSHDoc;
class CSHDetectorsBlob;
class KVR2FileManager;
class TAGPLATE;

class PlateDirector {
public:
    PlateDirector();
    ~PlateDirector();
    PlateDirector(const PlateDirector&) = delete;
    PlateDirector& operator=(const PlateDirector&) = delete;

    // Remembers the document and gives it a setup of its plate's geometry.
    void Attach(CSHDoc* document);
    // A new plate of rows x columns in the setup.
    void InitPlate(int rows, int columns);
    // Before a document is opened or created: a fresh plate of the
    // document's well count and the analysis storage (10 plate slots for a
    // study, else 1).
    void Reset();
    // Moves the setup into (store) or out of the file: false when that
    // failed.
    bool ExchangeWithDocument(bool store, CSHDoc* document, KVR2FileManager* fileManager);

    // The document's own setup (made with the document's geometry when
    // missing); a study's plates by name come with the study code (null).
    CSHWellSetup* GetPlateSetup(const char* plate = nullptr);
    // Every well of the setup into plate / from plate into the setup.
    void GetPlate(TAGPLATE& plate);
    void SetPlate(TAGPLATE& plate);
    // A well with a sample name and a detector.
    bool HasSamples();

    // The plate's detector list.
    CSHDetectorsBlob* GetDetectorStore(const char* plate = nullptr) const;
    // 0 added, 1 list full, 2 name exists.
    int AddDetector(const TAGPROBE& detector);
    bool AddTask(const CString& task);

private:
    void Geometry(int& rows, int& columns) const;

    CSHDoc* m_pDocument = nullptr;
    std::unique_ptr<CSHWellSetup> m_pSetup;
    std::unique_ptr<CSHDetectorsBlob> m_pDetectors;
};
