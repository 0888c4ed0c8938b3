#include "PlateDirector.h"

#include "CSHDoc.h"

#include "CSHDetectorsBlob.h"

#include "KVR2FileManager.h"
#include "PlateGeometry.h"
#include "PlateRecord.h"
#include "WellRecord.h"

#include <cstring>

PlateDirector::PlateDirector() : m_pDetectors(std::make_unique<CSHDetectorsBlob>()) {}
PlateDirector::~PlateDirector() = default;

void PlateDirector::Geometry(int& rows, int& columns) const
{
    GetPlateGeometry(m_pDocument ? m_pDocument->GetPlateSize() : 96, rows, columns);
}

void PlateDirector::Attach(CSHDoc* document)
{
    m_pDocument = document;
    int rows = 0;
    int columns = 0;
    Geometry(rows, columns);
    m_pSetup = std::make_unique<CSHWellSetup>();
    m_pSetup->NewPlate(nullptr, document, rows, columns);
    InitPlate(rows, columns);
}

void PlateDirector::InitPlate(int rows, int columns)
{
    if (CSHWellSetup* setup = GetPlateSetup())
        setup->NewPlate(nullptr, m_pDocument, rows, columns);
}

void PlateDirector::Reset()
{
    m_pSetup.reset();
    int rows = 0;
    int columns = 0;
    Geometry(rows, columns);
    InitPlate(rows, columns);
    if (m_pDocument && m_pDocument->GetFileManager())
        m_pDocument->GetFileManager()->CreateAnalysisStorage(m_pDocument->IsRQS() ? 10 : 1);
}

bool PlateDirector::ExchangeWithDocument(bool store, CSHDoc* document, KVR2FileManager* fileManager)
{
    // The detectors before the wells: the wells name them.
    if (fileManager)
        m_pDetectors->ExchangeWithDocument(store, document, fileManager);
    CSHWellSetup* setup = GetPlateSetup();
    return setup && setup->ExchangeWithDocument(store, document, fileManager) != 0;
}

CSHWellSetup* PlateDirector::GetPlateSetup(const char* plate)
{
    if (plate && *plate)
        return nullptr;
    if (!m_pSetup) {
        int rows = 0;
        int columns = 0;
        Geometry(rows, columns);
        m_pSetup = std::make_unique<CSHWellSetup>();
        m_pSetup->NewPlate(nullptr, m_pDocument, rows, columns);
    }
    return m_pSetup.get();
}

void PlateDirector::GetPlate(TAGPLATE& plate)
{
    CSHWellSetup* setup = GetPlateSetup(plate.name.c_str());
    if (!setup)
        return;
    for (int i = 0; i < plate.wellCount && i < setup->GetWellCount(); ++i)
        setup->GetWell(i, &plate.wells[static_cast<size_t>(i) + 1]);
}

void PlateDirector::SetPlate(TAGPLATE& plate)
{
    CSHWellSetup* setup = GetPlateSetup(plate.name.c_str());
    if (!setup)
        return;
    for (int i = 0; i < plate.wellCount && i < setup->GetWellCount(); ++i)
        setup->SetWell(i, &plate.wells[static_cast<size_t>(i) + 1]);
}

bool PlateDirector::HasSamples()
{
    CSHWellSetup* setup = GetPlateSetup();
    if (!setup)
        return false;
    for (int i = 0; i < setup->GetWellCount(); ++i) {
        TAGWELL well;
        if (setup->GetWell(i, &well).GetID() != 0 || well.sampleName[0] == 0)
            continue;
        for (int s = 0; s < TAGWELL::kSlots; ++s)
            if (well.detectorName[s][0] != 0)
                return true;
    }
    return false;
}

CSHDetectorsBlob* PlateDirector::GetDetectorStore(const char* plate) const
{
    return plate && *plate ? nullptr : m_pDetectors.get();
}

int PlateDirector::AddDetector(const TAGPROBE& detector) { return m_pDetectors->AddDetector(detector); }

bool PlateDirector::AddTask(const CString& task) { return m_pDetectors->AddTask(&task); }
