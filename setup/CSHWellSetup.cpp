/*
 * Owns one plate through its holder and passes reads, writes and file exchange on to it. NewPlate
 * must succeed before there is a plate to work on; without a holder the queries answer 0 or leave
 * their output alone, and the file methods answer 0 or false. A well stored through SetWell also
 * makes the document redraw that well and marks it as modified. The document is only pointed to,
 * so it must outlive its use here.
 */
#include "CSHWellSetup.h"

#include "PlateGeometry.h"
#include "RequestIds.h"

CSHWellSetup::CSHWellSetup() = default;

CSHWellSetup::~CSHWellSetup()
{
    if (m_holder)
        m_holder->DeletePlate();
}

CXErr CSHWellSetup::NewPlate(const char* name, CSHSetupDoc* document, int rows, int columns)
{
    // The holder is made before the size is checked, so after a refused size there is a holder on
    // which CreatePlate was never called.
    m_holder = std::make_unique<CSHPlateHolder>();
    // Multiplied in 64 bits: rows and columns come from callers' geometry
    // and must not wrap into a valid count.
    const long long n = static_cast<long long>(rows) * columns;
    // 268435462 rows of 16 columns make 4294967392, which cut to 32 bits would read as a valid 96.
    // The range test comes first so that the cast to int loses nothing.
    if (n <= 0 || n > 1536 || !TAGPLATE::IsValidWellCount(static_cast<int>(n)))
        return CXErr(kSetupErrBadArgument);
    m_document = document;
    m_holder->CreatePlate(static_cast<int>(n), name);
    return CXErr(0);
}

void CSHWellSetup::GetPlate(TAGPLATE*& out) const
{
    // Without a holder the caller's pointer is not written, so it should be set to null
    // beforehand.
    if (m_holder)
        out = m_holder->GetPlate();
}

int CSHWellSetup::GetWellCount() const { return m_holder ? m_holder->GetWellCount() : 0; }

int CSHWellSetup::GetRowCount() const
{
    if (!m_holder)
        return 0;
    int rows = 0, columns = 0;
    GetPlateGeometry(m_holder->GetWellCount(), rows, columns);
    return rows;
}

int CSHWellSetup::GetColumnCount() const
{
    if (!m_holder)
        return 0;
    int rows = 0, columns = 0;
    GetPlateGeometry(m_holder->GetWellCount(), rows, columns);
    return columns;
}

CXErr CSHWellSetup::GetWell(int index, TAGWELL* out) const
{
    if (!out || !m_holder || index < 0 || index >= m_holder->GetWellCount())
        return CXErr(kSetupErrBadArgument);
    *out = m_holder->GetWell(index);
    return CXErr(0);
}

CXErr CSHWellSetup::SetWell(int index, const TAGWELL* well)
{
    if (!m_holder || index >= m_holder->GetWellCount())
        return CXErr(kSetupErrBadArgument);
    // A negative index stores nothing and is not refused (the hub's requests
    // answer 0 whatever this answers).
    if (index < 0)
        return CXErr(0);
    if (!well)
        return CXErr(kSetupErrBadArgument);
    // When the holder answers false, the document is neither redrawn nor marked as modified, and
    // the caller still gets 0.
    if (!m_holder->SetWell(index, *well))
        return CXErr(0);
    if (m_document) {
        int rows = 0, columns = 0;
        GetPlateGeometry(m_holder->GetWellCount(), rows, columns);
        // Indexes count from 0 along the rows: with 12 columns, index 25 is row 2, column 1.
        const int row = index / columns;
        const int column = index % columns;
        m_document->RedrawWellRange(row, column, row, column);
        m_document->DoCommand(m_document, SH_CMD_SETMODIFIED, 0, 1);
        m_document->DoCommand(m_document, SH_CMD_RESULTSCHANGED, 0, 1);
    }
    return CXErr(0);
}

void CSHWellSetup::GetSamplesForDetector(RecordText detector, CStringList& out, bool allSlots) const
{
    if (m_holder)
        m_holder->GetSamplesForDetector(detector, out, allSlots);
}

void CSHWellSetup::GetDetectorsForTask(CStringList& out, RecordText task) const
{
    if (m_holder)
        m_holder->GetDetectorsForTask(out, task);
}

void CSHWellSetup::SetDetectorUse(RecordText detector, int wellNumber, bool omit)
{
    if (m_holder)
        m_holder->SetDetectorUse(detector, wellNumber, omit);
}

CString CSHWellSetup::PlateName() const
{
    const TAGPLATE* plate = m_holder ? m_holder->GetPlate() : nullptr;
    return plate ? plate->name : CString();
}

int CSHWellSetup::ExchangeWithDocument(bool store, CSHSetupDoc* document, KVR2FileManager* fileManager)
{
    const CString name = PlateName();
    // A file manager passed in is used as it is; only without one is the document asked.
    if (document && !fileManager)
        document->DoCommand(document, SH_CMD_GETFILEMANAGER, 0, reinterpret_cast<intptr_t>(&fileManager));
    if (!m_holder || !fileManager)
        return 0;
    return m_holder->ExchangeWithDocument(store, document, fileManager, name);
}

bool CSHWellSetup::ImportSetupFile(CSHSetupDoc* document, const CString& path)
{
    return m_holder && m_holder->ImportSetupFile(document, path, PlateName());
}

bool CSHWellSetup::ExportSetupFile(CSHSetupDoc* document, const CString& path, bool append)
{
    return m_holder && m_holder->ExportSetupFile(document, path, PlateName(), append);
}
