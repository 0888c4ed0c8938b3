// The document's calibration: the CALI container and its PDYE and BKGD.
#include "KVR2FileManager.h"

#include "Endian.h"

#include <bit>
#include <cstring>
#include <unistd.h>

namespace {

constexpr const char* kPureDyeTag = "PDYE";
constexpr const char* kBackgroundTag = "BKGD";

// Gives the position rather than the component because RemoveChild takes an iterator; end() means
// no child has the tag.
CContainerComp::ChildList::iterator FindChildPosition(CContainerComp& cali, const char* tag)
{
    auto& children = cali.GetChildren();
    for (auto it = children.begin(); it != children.end(); ++it)
        if ((*it)->HasTag(tag))
            return it;
    return children.end();
}

// Removes the first child with the tag and appends the new one (when
// given).
void ReplaceChild(CContainerComp& cali, const char* tag, std::unique_ptr<CComponent> child)
{
    cali.RemoveChild(FindChildPosition(cali, tag));
    if (child)
        cali.AddChild(std::move(child));
}

CString AsciiUpper(CString text)
{
    // Changes only a to z, whatever the locale; bytes outside ASCII stay as they are.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The utility library's validity rule on a name already upper-cased.
bool IsValidUpperName(const CString& name) { return !name.empty() && name != "<NONE>" && name != "(NONE)"; }

// A chunk found in a document file: where it starts and how big its body is.
struct ChunkAt {
    // -1 means not found. The size leaves out the 8 bytes of tag and length in front of the body.
    int64_t start = -1;
    uint32_t size = 0;
};

// Reads through a CFile of its own, so the document's own file state is untouched. An empty file
// succeeds with no bytes.
int ReadWholeFile(const char* path, std::vector<uint8_t>& bytes)
{
    CFile f;
    if (!f.OpenFile(path, CFile::modeRead))
        return -100;
    const int64_t length = f.GetLength();
    if (length < 0)
        return -100;
    bytes.resize(static_cast<size_t>(length));
    return f.Read(bytes.data(), bytes.size()) == bytes.size() ? 0 : -100;
}

} // namespace

CContainerComp* KVR2FileManager::FindCalibration() const
{
    // Also null when the component tagged CALI is not a container.
    return dynamic_cast<CContainerComp*>(includesComponent("CALI"));
}

// Looks inside the container first and falls back to the top level, where the last match wins. The
// cast makes a chunk with the right tag but another class count as absent.
template <class Comp>
Comp* KVR2FileManager::FindCalibrationTable(const char* tag) const
{
    if (CContainerComp* cali = FindCalibration())
        if (auto* child = dynamic_cast<Comp*>(cali->FindChild(tag)))
            return child;
    // A chunk written at the top level stands when the container has none.
    Comp* last = nullptr;
    for (const auto& c : m_Components)
        if (c->HasTag(tag))
            if (auto* comp = dynamic_cast<Comp*>(c.get()))
                last = comp;
    return last;
}

// Builds a new container from the given records instead of editing the old one, so a null argument
// means that table is absent afterwards. Two nulls leave an empty CALI.
int KVR2FileManager::ReplaceCalibComponent(KVR2PureDye* pureDye, KVR2BGC* background)
{
    auto cali = std::make_unique<CCalibrationComp>();
    if (pureDye)
        cali->AddChild(std::make_unique<CPureDyeComp>(kPureDyeTag, *pureDye));
    if (background)
        cali->AddChild(std::make_unique<CBackgroundComp>(kBackgroundTag, *background));
    ReplaceComponent(std::move(cali));
    return 0;
}

void KVR2FileManager::ReplaceCalibrationChild(const char* tag, std::unique_ptr<CComponent> chunk)
{
    // An existing container keeps its other children. Without one, a null chunk has nothing to
    // remove and no empty CALI is made.
    if (CContainerComp* cali = FindCalibration()) {
        ReplaceChild(*cali, tag, std::move(chunk));
    } else if (chunk) {
        auto fresh = std::make_unique<CCalibrationComp>();
        fresh->AddChild(std::move(chunk));
        AppendComponent(std::move(fresh));
    }
}

int KVR2FileManager::ReplacePureDye(KVR2PureDye* pureDye)
{
    ReplaceCalibrationChild(kPureDyeTag, pureDye ? std::make_unique<CPureDyeComp>(kPureDyeTag, *pureDye) : nullptr);
    return 0;
}

int KVR2FileManager::ReplaceBackground(KVR2BGC* background)
{
    ReplaceCalibrationChild(kBackgroundTag,
                            background ? std::make_unique<CBackgroundComp>(kBackgroundTag, *background) : nullptr);
    return 0;
}

// Works on the container only; a table at the top level is left alone. Asking for both removes the
// whole CALI with whatever else it holds, and succeeds even if neither table was in it, while
// asking for one returns -300 when that child is missing.
int KVR2FileManager::RemoveCalibComponents(bool pureDye, bool background)
{
    if (!pureDye && !background)
        return 0;
    CContainerComp* cali = FindCalibration();
    if (!cali)
        return -300;
    if (pureDye && background) {
        RemoveComponent(cali);
        return 0;
    }
    auto it = FindChildPosition(*cali, pureDye ? kPureDyeTag : kBackgroundTag);
    if (it == cali->GetChildren().end())
        return -300;
    cali->RemoveChild(it);
    return 0;
}

// Fills the caller's records, or allocates one where the pointer is null and the table exists; the
// caller must delete it. The counts say whether a table was found (0 or 1), not how many entries
// it has. An empty CALI still returns 0, with both counts 0.
int KVR2FileManager::GetCalibrationInfo(KVR2PureDye*& pureDye, int* pureDyeCount, KVR2BGC*& background,
                                        int* backgroundCount)
{
    if (pureDyeCount)
        *pureDyeCount = 0;
    if (backgroundCount)
        *backgroundCount = 0;
    auto* pdye = FindCalibrationTable<CPureDyeComp>(kPureDyeTag);
    auto* bkgd = FindCalibrationTable<CBackgroundComp>(kBackgroundTag);
    if (!FindCalibration() && !pdye && !bkgd)
        return -300;
    if (pdye) {
        if (!pureDye)
            pureDye = new KVR2PureDye;
        pdye->ToRecord(*pureDye);
        if (pureDyeCount)
            *pureDyeCount = 1;
    }
    if (bkgd) {
        if (!background)
            background = new KVR2BGC;
        bkgd->ToRecord(*background);
        if (backgroundCount)
            *backgroundCount = 1;
    }
    return 0;
}

int KVR2FileManager::GetPureDyeCount() const
{
    auto* pdye = FindCalibrationTable<CPureDyeComp>(kPureDyeTag);
    return pdye ? pdye->GetEntryCount() : 0;
}

// Adds to the list without clearing it. A CALI with no pure dye table counts as success and adds
// nothing; with neither the result is false.
bool KVR2FileManager::LoadDyeList(CDyeList* list)
{
    if (!list)
        return false;
    auto* pdye = FindCalibrationTable<CPureDyeComp>(kPureDyeTag);
    if (!pdye)
        return FindCalibration() != nullptr;
    // The engine asks for the list before every unmixing.
    list->reserve(list->size() + pdye->GetEntries().size());
    for (const KVR2PureDyeEntry& e : pdye->GetEntries()) {
        CString name = AsciiUpper(e.GetName());
        if (!IsValidUpperName(name))
            continue;
        auto entry = std::make_unique<CDyeListEntry>();
        entry->m_Name = std::move(name);
        entry->m_Index = e.m_EntryNumber;
        // An entry of fewer than four values leaves the rest 0.
        for (size_t i = 0; i < 4 && i < e.m_Values.size(); ++i)
            entry->m_Values[i] = std::bit_cast<float>(e.m_Values[i]);
        list->push_back(std::move(entry));
    }
    return true;
}

// ---------------------------------------------------------------- files

int KVR2FileManager::SaveCalibrationInfo(const char* path)
{
    if (!path)
        return -200;
    CContainerComp* cali = FindCalibration();
    if (!cali)
        return -300;
    // The file holds no program and no raw data: its header points at
    // neither, while the document keeps the offsets of its own file.
    const uint32_t thermo = m_Header.m_ThermoOffset;
    const uint32_t raw = m_Header.m_RawDataOffset;
    m_Header.m_ThermoOffset = 0;
    m_Header.m_RawDataOffset = 0;
    // The callback writes through this object, so the offsets must be zero before the call and may
    // be put back only after it, whether it succeeded or not.
    const int result = SaveAtomically(path, [this, cali] {
        const int header = WriteHeaderData(nullptr);
        if (header != 0)
            return header;
        if (SeekToEnd() < 0)
            return -200;
        return cali->Write(this);
    });
    m_Header.m_ThermoOffset = thermo;
    m_Header.m_RawDataOffset = raw;
    return result;
}

int KVR2FileManager::AppendChunkToFile(const char* path, CComponent* chunk)
{
    // This object is itself the output file, so it must not be open on another one.
    if (!path || !chunk || IsOpen())
        return -200;
    // A new file is written from the old one and the chunk and renamed over
    // it, so a failed append leaves the file as it was.
    std::vector<uint8_t> bytes;
    // A missing file is not an error: the bytes stay empty and the new file holds the chunk alone.
    // One that exists but can't be read stops here, before it could be replaced.
    if (::access(path, F_OK) == 0 && ReadWholeFile(path, bytes) != 0)
        return -200;
    return SaveAtomically(path, [&]() -> int {
        if (!Write(bytes.data(), bytes.size()))
            return -200;
        return chunk->Write(this);
    });
}

int KVR2FileManager::AppendBackground(const char* path, KVR2BGC* background)
{
    if (!background)
        return -300;
    auto chunk = std::make_unique<CBackgroundComp>(kBackgroundTag, *background);
    // Taken before the move, which leaves chunk null. The document then owns the component that is
    // written below.
    CComponent* written = chunk.get();
    // The document changes before the file does, and a failed append does not undo it.
    ReplaceComponent(std::move(chunk));
    return AppendChunkToFile(path, written);
}

int KVR2FileManager::AppendPureDye(const char* path, KVR2PureDye* pureDye)
{
    if (!pureDye)
        return -300;
    auto chunk = std::make_unique<CPureDyeComp>(kPureDyeTag, *pureDye);
    CComponent* written = chunk.get();
    ReplaceComponent(std::move(chunk));
    return AppendChunkToFile(path, written);
}

// Changes the document first, then patches the file. A BKGD found in the file is overwritten in
// place by one of equal size; a file with neither BKGD nor CALI gets the document's whole
// container at its end. An error return leaves the document already changed, and a null background
// removes the child and so never reaches the save.
int KVR2FileManager::ReplaceBackground(const char* path, KVR2BGC* background)
{
    ReplaceBackground(background);
    CContainerComp* cali = FindCalibration();
    CComponent* fresh = cali ? cali->FindChild(kBackgroundTag) : nullptr;
    if (!path || IsOpen())
        return -100;

    // The file whole in memory: the new file is written from it beside the
    // old one, so that no failure leaves a half-changed document.
    std::vector<uint8_t> bytes;
    if (ReadWholeFile(path, bytes) != 0 || bytes.size() < static_cast<size_t>(KVR2HeaderData::kHeaderBytes))
        return -100;

    // The first BKGD, at the top level or inside the top-level CALI.
    ChunkAt bkgd, caliAt;
    // Steps over chunks of a 4-byte tag, a 4-byte big-endian size and the body: one at 200 with
    // size 40 is followed by the next at 248. It stops at the first BKGD, so what lies behind that
    // is not checked. Only the top-level pass records a CALI, which keeps the inner pass from
    // going deeper.
    const auto walk = [&](int64_t from, int64_t to, bool top) -> int {
        for (int64_t pos = from; pos < to && bkgd.start < 0;) {
            if (to - pos < 8)
                return -300;
            const uint32_t size = kvr::GetU32BE(bytes.data() + pos + 4);
            // Compared with the room left, in 64 bits, so that a huge size can't wrap and a chunk
            // that runs past its range is refused.
            if (static_cast<int64_t>(size) > to - pos - 8)
                return -300;
            const uint8_t* tag = bytes.data() + pos;
            if (std::memcmp(tag, kBackgroundTag, 4) == 0) {
                bkgd = {pos, size};
            } else if (top && caliAt.start < 0 && std::memcmp(tag, "CALI", 4) == 0) {
                caliAt = {pos, size};
            }
            pos += 8 + static_cast<int64_t>(size);
        }
        return 0;
    };
    int result = walk(KVR2HeaderData::kHeaderBytes, static_cast<int64_t>(bytes.size()), true);
    // Children start 10 bytes in: 8 of chunk header and 2 that lead the container's body. A CALI
    // at 100 with size 50 is searched from 110 to 158.
    if (result == 0 && bkgd.start < 0 && caliAt.start >= 0 && caliAt.size >= 2)
        result = walk(caliAt.start + 10, caliAt.start + 8 + caliAt.size, false);
    if (result != 0)
        return result;
    if (bkgd.start < 0 && caliAt.start >= 0)
        return -300; // a container without a background: no second CALI
    if (!fresh || !cali)
        return -300;
    // The bytes around the chunk are copied unchanged, including the size of an enclosing CALI, so
    // the new body must be exactly as long as the old.
    if (bkgd.start >= 0 && bkgd.size != fresh->GetSize())
        return -250;

    return SaveAtomically(path, [&]() -> int {
        // Without a BKGD the whole old file is kept and the container goes behind it; otherwise
        // only the part before the chunk is kept.
        const size_t keep = bkgd.start >= 0 ? static_cast<size_t>(bkgd.start) : bytes.size();
        if (!Write(bytes.data(), keep))
            return -200;
        if (bkgd.start < 0)
            return cali->Write(this);
        const int r = fresh->Write(this);
        if (r != 0)
            return r;
        // Resumes behind the old chunk: start 200 and size 40 give 248. If it was the last one,
        // zero bytes are written, which succeeds.
        const size_t after = keep + 8 + bkgd.size;
        return Write(bytes.data() + after, bytes.size() - after) ? 0 : -200;
    });
}
