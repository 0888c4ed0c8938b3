/*
 * Keeps one plate's well records and copies them to and from a document file's plate setup.
 * Callers count wells from 0 while the plate's array is used from 1, so GetWell and SetWell check
 * the index through InPlate and shift it by one. ExchangeWithDocument makes a plate if there is
 * none, then runs StoreSetup or LoadSetup and turns their exceptions into a warning and a return
 * value.
 */
#include "CSHPlateHolder.h"

#include "KVR2FileManager.h"
#include "PlateGeometry.h"
#include "SetupText.h"

#include <exception>

CSHPlateHolder::CSHPlateHolder() = default;
CSHPlateHolder::~CSHPlateHolder() = default;

void CSHPlateHolder::DeletePlate() { m_plate.reset(); }

void CSHPlateHolder::CreatePlate(int wellCount, RecordText name)
{
    // A kept plate also keeps its old name, since the name is used only for a new one. A plate
    // with 0 wells never counts as a match and is built again.
    if (m_plate && m_plate->wellCount != 0 && m_plate->wellCount == wellCount)
        return;
    m_plate = std::make_unique<TAGPLATE>(wellCount, name);
}

int CSHPlateHolder::GetWellCount() const { return m_plate ? m_plate->wellCount : 0; }

bool CSHPlateHolder::InPlate(int index) const
{
    return m_plate && m_plate->wells && index >= 0 && index < m_plate->wellCount;
}

TAGWELL CSHPlateHolder::GetWell(int index) const
{
    // Index 0 reads wells[1], and index 95 of a 96-well plate reads wells[96].
    return InPlate(index) ? m_plate->wells[index + 1] : TAGWELL();
}

bool CSHPlateHolder::SetWell(int index, const TAGWELL& well)
{
    if (!InPlate(index))
        return false;
    TAGWELL& stored = m_plate->wells[index + 1];
    // Compared before the assignment below; afterwards the two records would not differ.
    const bool changed = !stored.IsEqual(well);
    stored = well;
    return changed;
}

bool CSHPlateHolder::HasSetup() const
{
    if (!m_plate || !m_plate->wells)
        return false;
    for (int n = 1; n <= m_plate->wellCount; ++n)
        if (m_plate->wells[n].HasSampleAndDetector())
            return true;
    return false;
}

void CSHPlateHolder::GetDetectorsForTask(CStringList& out, RecordText task) const
{
    out.clear();
    if (m_plate)
        m_plate->GetDetectorsForTask(out, task);
}

void CSHPlateHolder::GetSamplesForDetector(RecordText detector, CStringList& out, bool allSlots) const
{
    // Without a plate the list is still emptied, so the caller is not left with names from an
    // earlier query.
    if (m_plate)
        m_plate->GetSamplesForDetector(detector, out, allSlots);
    else
        out.clear();
}

void CSHPlateHolder::SetDetectorUse(RecordText detector, int wellNumber, bool omit)
{
    if (!InPlate(wellNumber - 1))
        return;
    // The change is made on a copy and written back through SetWell. Well number 1 is index 0, so
    // number 0 fails the check above.
    TAGWELL well = GetWell(wellNumber - 1);
    well.SetDetectorUse(detector, omit ? 0 : 1);
    SetWell(wellNumber - 1, well);
}

// ---------------------------------------------------------------- exchange

namespace {

// Forwards each call to the file manager. It holds only a reference, so the manager must outlive
// it.
class FileManagerSetupFile : public IPlateSetupFile {
public:
    explicit FileManagerSetupFile(KVR2FileManager& file) : m_file(file) {}
    int GetPlateSize() override { return m_file.GetPlateSize(); }
    int GetPlateSetupInfo(KVR2PlateSetup* setup) override { return m_file.GetPlateSetupInfo(setup); }
    int ReplacePlateSetup(KVR2PlateSetup* setup) override { return m_file.ReplacePlateSetup(setup); }
    int GetGlobalComplexInfo(KVR2GlobalComplex* record) override { return m_file.GetGlobalComplexInfo(record); }

private:
    KVR2FileManager& m_file;
};

// The view borrows the bytes and must not outlive the text it came from.
std::string_view TextOf(const KVR2Text& text) { return std::string_view(text.Bytes(), text.Length()); }

} // namespace

int CSHPlateHolder::ExchangeWithDocument(bool store, CSHSetupDoc* document, KVR2FileManager* fileManager,
                                         RecordText plateName)
{
    if (!fileManager)
        return 1;
    FileManagerSetupFile file(*fileManager);
    return ExchangeWithDocument(store, document, file, plateName);
}

int CSHPlateHolder::ExchangeWithDocument(bool store, CSHSetupDoc* document, IPlateSetupFile& file,
                                         RecordText plateName)
{
    try {
        const int n = file.GetPlateSize();
        // An existing plate is kept even if its size differs from n. The loops follow n, so wells
        // outside the plate are stored as cleared records and ignored on load.
        if (!m_plate)
            m_plate = std::make_unique<TAGPLATE>(n, plateName);
        int rows = 0, columns = 0;
        GetPlateGeometry(n, rows, columns);
        if (store)
            StoreSetup(file, n, columns);
        else
            LoadSetup(document, file, n, rows, columns);
    } catch (const std::exception&) {
        if (store) {
            ShowSetupWarning("Failed to write plate setup information from the document.\n\n"
                             "KVR document may be corrupt.");
            return 0;
        }
        // A failed load still answers 1, and wells set before the exception keep their loaded
        // values.
        ShowSetupWarning("Failed to read plate setup information from the document.\n\n"
                         "KVR document may be corrupt.");
    }
    return 1;
}

namespace {
// A store the file refused is reported like one that raised.
struct StoreRefused : std::exception {
};
} // namespace

void CSHPlateHolder::StoreSetup(IPlateSetupFile& file, int wellCount, int columns)
{
    KVR2PlateSetup setup;
    setup.SetWellCount(wellCount);
    for (int i = 0; i < wellCount; ++i) {
        KVR2WellSetup& entry = setup.Well(i);
        entry.Clear();
        const TAGWELL well = GetWell(i);
        // Wells run row by row: with 12 columns, i = 14 gives row 1, column 2.
        entry.m_Row = static_cast<uint16_t>(i / columns);
        entry.m_Column = static_cast<uint16_t>(i % columns);
        // The flag is the inverse of omitted: 1 for a well in use, 0 for an omitted one.
        entry.m_Flag = well.omitted == 0 ? 1 : 0;
        entry.m_SampleName.Set(CString(ArrayText(well.sampleName)));
        entry.m_Description.Set(well.description);
        // The list of a well ends at its first slot without a detector. A
        // detector without a task (a cleared slot's " " counts as one) is
        // left out, but the detectors after it are kept.
        for (int s = 0; s < TAGWELL::kSlots && well.HasDetector(s); ++s) {
            if (!well.HasTask(s))
                continue;
            // A skipped slot leaves no gap in the entry: with slots 0 to 2 filled and slot 1
            // lacking a task, two detectors are written.
            KVR2WellDetector& d = entry.AddDetector();
            d.m_Name.Set(CString(ArrayText(well.detectorName[s])));
            d.m_Task.Set(well.task[s]);
            d.m_Quantity = well.quantity[s];
            d.m_Use = well.IsDetectorUsed(s) ? 1 : 0;
        }
    }
    if (file.ReplacePlateSetup(&setup) != 0)
        throw StoreRefused();
}

void CSHPlateHolder::LoadSetup(CSHSetupDoc* document, IPlateSetupFile& file, int wellCount, int rows, int columns)
{
    KVR2PlateSetup setup;
    setup.SetWellCount(wellCount);
    // A document without a plate setup has no entries to load: its wells stay
    // as they are (cleared on a fresh plate).
    if (file.GetPlateSetupInfo(&setup) != 0)
        setup.SetWellCount(0);
    KVR2GlobalComplex global;
    file.GetGlobalComplexInfo(&global);
    if (document)
        document->SetPassiveReference(global.m_PassiveReference.Str());

    // Only the entries that are there; an entry outside the plate's rows and
    // columns names no well and is skipped rather than folded into another.
    const int entries = std::min(wellCount, setup.GetWellCount());
    for (int k = 0; k < entries; ++k) {
        const KVR2WellSetup& entry = setup.Well(k);
        if (entry.m_Row >= rows || entry.m_Column >= columns)
            continue;
        // Starting from a new record means that detectors the well held before do not survive in
        // slots the entry leaves unfilled.
        TAGWELL well;
        well.SetSampleName(TextOf(entry.m_SampleName));
        // Only the low byte decides: 0x100 loads as omitted, 0x101 as in use.
        well.omitted = (entry.m_Flag & 0xFF) == 0 ? 1 : 0;
        int s = 0;
        for (const auto& d : entry.m_Detectors) {
            // Counted before the skip below, so a detector without a name or task leaves its slot
            // empty and later ones keep their positions: if the second of three is nameless, slots
            // 0 and 2 are filled.
            const int slot = s++;
            if (d->m_Name.Length() == 0 || d->m_Task.Length() == 0)
                continue;
            well.SetDetector(slot, TextOf(d->m_Name));
            well.SetTask(slot, TextOf(d->m_Task));
            well.SetQuantity(slot, d->m_Quantity);
            well.SetUse(slot, static_cast<int32_t>(d->m_Use));
        }
        // Reverses the split made in StoreSetup: row 1, column 2 of 12 columns is index 14 again.
        SetWell(entry.m_Row * columns + entry.m_Column, well);
    }
}
