/*
 * Stores whole plate documents inside a study document and keeps the study's analyses in step with
 * them. Writing runs from the container down to each plate, whose body is a 16-bit value followed
 * by an embedded header, its chunks and an "EOPl"; reading takes the same path and recovers a
 * plate's name and last-modified text from the chunks inside it. The study members work on the
 * first "MPLC" component, where children, names and modified texts must change together. The
 * analysis map is a second record of the plate names, which adding, removing and syncing have to
 * keep in line.
 */
#include "Studies.h"

#include "Endian.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <sys/stat.h>

namespace {

// Longest text a Path or RQPD chunk holds.
constexpr size_t kMaxPlateText = 1023;

// Compares exactly four bytes and needs no terminator, so a raw char[4] from the file will do.
bool TagIs(const char* bytes, const char* tag) { return std::memcmp(bytes, tag, 4) == 0; }

// Only the first "MPLC" counts. The result is null when there is none and also when the component
// with that tag is of another class.
CMultiPlateComp* FindMultiPlate(const KVR2FileManager::ComponentList& components)
{
    for (const auto& c : components)
        if (c->HasTag("MPLC"))
            return dynamic_cast<CMultiPlateComp*>(c.get());
    return nullptr;
}

CString TextOf(const KVR2FileManager& doc, const char* tag)
{
    for (const auto& c : doc.GetComponents())
        if (c->HasTag(tag))
            return c->GetText();
    return CString();
}

} // namespace

std::unique_ptr<CComponent> MakeMultiPlateComp(const char* tag) { return std::make_unique<CMultiPlateComp>(tag); }
std::unique_ptr<CComponent> MakeRQPlateComp(const char* tag) { return std::make_unique<CRQPlateComp>(tag); }

// ---------------------------------------------------------------- embedded plate

KVR2FileManagerComponent::KVR2FileManagerComponent(const KVR2FileManagerComponent& other) : KVR2FileManager(other) {}

KVR2FileManagerComponent::KVR2FileManagerComponent(const KVR2FileManager& other) : KVR2FileManager(other) {}

// Copies a plain document into an embedded one, as AddRQPlate does. The target stays a
// KVR2FileManagerComponent, so it is still written in the embedded form.
KVR2FileManagerComponent& KVR2FileManagerComponent::operator=(const KVR2FileManager& other)
{
    KVR2FileManager::operator=(other);
    return *this;
}

KVR2FileManagerComponent& KVR2FileManagerComponent::operator=(const KVR2FileManagerComponent& other)
{
    KVR2FileManager::operator=(other);
    return *this;
}

int KVR2FileManagerComponent::ReadHeaderData(CFile* file) { return ReadHeaderData(&m_Header, file); }

int KVR2FileManagerComponent::ReadHeaderData(KVR2HeaderData* header, CFile* file)
{
    CFile& f = file ? *file : *this;
    if (!header || !f.IsOpen())
        return -100;
    return ReadHeaderDataHelper(header, &f);
}

int KVR2FileManagerComponent::WriteHeaderData(CFile* file)
{
    CFile& f = file ? *file : *this;
    // The row limit is checked before encoding, so a header with too many rows writes nothing.
    if (!f.IsOpen() || m_Header.m_Usage.size() > static_cast<size_t>(KVR2HeaderData::kMaxRows))
        return -200;
    std::vector<uint8_t> bytes;
    m_Header.Encode(bytes);
    // The embedded header has a fixed length, so that the chunks start at a known distance from it
    // whatever the number of rows.
    bytes.resize(KVR2HeaderData::kHeaderBytes, 0xFF);
    return f.Write(bytes.data(), bytes.size()) ? 0 : -200;
}

// Writes the header, the chunks in list order and then the "EOPl" at which ReadComponentFile
// stops. The first failure ends the work with its code, and what was written before it stays in
// the file.
int KVR2FileManagerComponent::WriteComponentFile(CFile* file)
{
    CFile& f = file ? *file : *this;
    int result = WriteHeaderData(&f);
    if (result != 0)
        return result;
    for (const auto& c : m_Components) {
        result = c->Write(&f);
        if (result != 0)
            return result;
    }
    CLongComp eopl("EOPl", 0);
    return eopl.Write(&f);
}

// Replaces the contents with the plate at the file's current position; a null file means the
// document's own open file. After a damaged chunk the good ones are still kept, but the result is
// not 0.
int KVR2FileManagerComponent::ReadComponentFile(CFile* file)
{
    CFile& f = file ? *file : *this;
    Reset();
    const int header = ReadHeaderData(&f);
    if (header != 0)
        return header;
    // A damaged chunk is dropped and reading goes on to the "EOPl"; its code
    // is what the plate reports, so that a study never opens short a chunk
    // without saying so.
    int failed = 0;
    for (;;) {
        // The tag is only peeked at: the position is restored because a component's Read starts at
        // its own tag.
        const int64_t pos = f.GetPosition();
        char tag[5] = {};
        if (f.Read(tag, 4) != 4)
            return -300;
        // The end of the study or another document before this plate's
        // "EOPl" leaves the plate incomplete. Plates do not nest: a hostile
        // file could otherwise recurse without bound.
        if (TagIs(tag, "EOF ") || TagIs(tag, "KVR2") || TagIs(tag, "MPLC") || TagIs(tag, "RQPl"))
            return -300;
        if (f.Seek(pos, CFile::begin) < 0)
            return -100;
        if (TagIs(tag, "EOPl")) {
            CLongComp eopl("EOPl");
            const int r = eopl.Read(&f);
            // An earlier chunk's failure outranks a good "EOPl". After several failures the code
            // of the last one is returned.
            return failed != 0 ? failed : r;
        }
        std::unique_ptr<CComponent> component;
        // The factory has to supply a component for an unknown tag too, since its Read is what
        // moves past the chunk. An unknown chunk is then dropped.
        const bool known = ComponentFactory(tag, component);
        const int r = component->Read(&f);
        if (r != 0)
            failed = r;
        else if (known)
            AppendComponent(std::move(component));
    }
}

// ---------------------------------------------------------------- RQPl

CRQPlateComp::CRQPlateComp(const char* tag) : CComponent(tag) { m_Size = 2; }

CRQPlateComp::~CRQPlateComp() = default;

KVR2FileManagerComponent* CRQPlateComp::MakePlate()
{
    if (!m_pPlate)
        m_pPlate = std::make_unique<KVR2FileManagerComponent>();
    return m_pPlate.get();
}

// The embedded plate is duplicated, so each component owns its own, and a source without a plate
// clears this one's. A source of another class or tag changes nothing.
void CRQPlateComp::CopyFrom(const CComponent* source)
{
    auto* other = dynamic_cast<const CRQPlateComp*>(source);
    if (!other || other == this || !SameTag(source))
        return;
    m_PlateName = other->m_PlateName;
    m_LastModified = other->m_LastModified;
    m_pPlate = other->m_pPlate ? std::make_unique<KVR2FileManagerComponent>(*other->m_pPlate) : nullptr;
    m_Size = 2;
}

int CRQPlateComp::Write(CFile* file)
{
    // Two bytes cover only the 16-bit value that WriteBody writes first. The plate after it is
    // outside the size and is bounded by its "EOPl".
    m_Size = 2;
    return CComponent::Write(file);
}

int CRQPlateComp::WriteBody(CFile* file)
{
    if (!file || !kvr::WriteU16BE(*file, 0))
        return -200;
    // MakePlate creates a missing plate, so ReadBody finds a header and an "EOPl" even for a
    // component that never got one.
    return MakePlate()->WriteComponentFile(file);
}

int CRQPlateComp::ReadBody(CFile* file)
{
    uint16_t count = 0;
    if (!file || !kvr::ReadU16BE(*file, count))
        return -300;
    m_Size = 2;
    m_PlateName.clear();
    m_LastModified.clear();
    KVR2FileManagerComponent* plate = MakePlate();
    const int result = plate->ReadComponentFile(file);
    if (result != 0)
        return result;
    const CString name = TextOf(*plate, "Path");
    const CString modified = TextOf(*plate, "RQPD");
    // A text of 1023 characters passes and one of 1024 fails; AppendPlateName and
    // AppendLastModifiedDate cut their texts to the same limit.
    if (name.size() > kMaxPlateText || modified.size() > kMaxPlateText)
        return -300;
    m_PlateName = name;
    m_LastModified = modified;
    return 0;
}

// ---------------------------------------------------------------- MPLC

CMultiPlateComp::CMultiPlateComp(const char* tag) : CContainerComp(tag) {}

void CMultiPlateComp::Resize()
{
    // The count is held in 16 bits, so it stops at 65535. Three plates give a size of 2 + 30 = 32.
    m_Count = static_cast<uint16_t>(std::min<size_t>(m_Children.size(), 0xFFFF));
    m_Size = 2 + 10u * m_Count;
}

void CMultiPlateComp::CopyFrom(const CComponent* source)
{
    auto* other = dynamic_cast<const CMultiPlateComp*>(source);
    if (!other || other == this)
        return;
    CContainerComp::CopyFrom(source);
    m_PlateNames = other->m_PlateNames;
    m_LastModified = other->m_LastModified;
    Resize();
}

// The lists go with the children; otherwise a later ReadChildren would append to stale names.
void CMultiPlateComp::FreeBody()
{
    CContainerComp::FreeBody();
    m_PlateNames.clear();
    m_LastModified.clear();
}

int CMultiPlateComp::Write(CFile* file)
{
    Resize();
    return CComponent::Write(file);
}

// Reads m_Count plates one after another. A wrong tag or a failing plate ends the read with an
// error, and the plates before it stay in the children and both lists.
int CMultiPlateComp::ReadChildren(CFile* file)
{
    if (!file)
        return -100;
    // The plates lie past the declared size: each is read to its "EOPl".
    for (uint32_t slot = 0; slot < m_Count; ++slot) {
        const int64_t pos = file->GetPosition();
        char tag[4];
        if (file->Read(tag, 4) != 4 || !TagIs(tag, "RQPl") || file->Seek(pos, CFile::begin) < 0)
            return -300;
        auto plate = std::make_unique<CRQPlateComp>("RQPl");
        const int r = plate->Read(file);
        if (r != 0)
            return r;
        // The texts are known only once the body has been read, and must be taken before the move
        // empties the pointer.
        m_PlateNames.push_back(plate->m_PlateName);
        m_LastModified.push_back(plate->m_LastModified);
        m_Children.push_back(std::move(plate));
    }
    Resize();
    return 0;
}

void CMultiPlateComp::AddPlate(std::unique_ptr<CRQPlateComp> plate)
{
    if (!plate)
        return;
    m_PlateNames.push_back(plate->m_PlateName);
    m_LastModified.push_back(plate->m_LastModified);
    AddChild(std::move(plate));
    Resize();
}

// Walks the children and both lists in step, so that the entries erased are the match's own:
// removing the second of three plates erases index 1 in each. The end checks allow for lists
// shorter than the children.
bool CMultiPlateComp::RemovePlate(const CString& name)
{
    auto names = m_PlateNames.begin();
    auto modified = m_LastModified.begin();
    for (auto it = m_Children.begin(); it != m_Children.end(); ++it) {
        auto* plate = dynamic_cast<CRQPlateComp*>(it->get());
        if (plate && plate->m_PlateName == name) {
            // The erase invalidates the loop's iterator, so the method returns from this branch.
            m_Children.erase(it);
            if (names != m_PlateNames.end())
                m_PlateNames.erase(names);
            if (modified != m_LastModified.end())
                m_LastModified.erase(modified);
            Resize();
            return true;
        }
        if (names != m_PlateNames.end())
            ++names;
        if (modified != m_LastModified.end())
            ++modified;
    }
    return false;
}

CRQPlateComp* CMultiPlateComp::FindPlate(const CString& name) const
{
    for (const auto& c : m_Children) {
        auto* plate = dynamic_cast<CRQPlateComp*>(c.get());
        if (plate && plate->m_PlateName == name)
            return plate;
    }
    return nullptr;
}

// ---------------------------------------------------------------- study members

CMultiPlateComp* KVR2FileManager::GetMultiPlate() const { return FindMultiPlate(m_Components); }

// Drops the present container with its plates and appends an empty one. The analysis map is not
// touched; SyncPlatesWithAnalysisStorageMap removes the names that are gone.
bool KVR2FileManager::InitMultiplate()
{
    RemoveComponent(includesComponent("MPLC"));
    AppendComponent(std::make_unique<CMultiPlateComp>("MPLC"));
    return true;
}

// Gives the file name without its last extension: "/data/a.b.kvr" gives "a.b". The result is empty
// if the path has no slash, has its only slash at the start, or names a file without a dot.
CString KVR2FileManager::PlateNameFromPath(const CString& path)
{
    const size_t slash = path.rfind('/');
    if (slash == CString::npos || slash == 0)
        return CString();
    const CString file = path.substr(slash + 1);
    const size_t dot = file.rfind('.');
    return dot == CString::npos ? CString() : file.substr(0, dot);
}

// Adds a copy, so the caller keeps its own plate. A name already in the analysis map is refused
// before anything is changed.
bool KVR2FileManager::AddRQPlate(KVR2FileManager* plate, const CString& modified)
{
    if (!plate)
        return false;
    const CString name = PlateNameFromPath(plate->GetFilePath());
    if (m_AnalysisMap.count(name) != 0)
        return false;
    m_AnalysisMap[name] = std::make_unique<KVRAnalysis>(GetPlateSize());
    CMultiPlateComp* multi = GetMultiPlate();
    if (!multi) {
        AppendComponent(std::make_unique<CMultiPlateComp>("MPLC"));
        multi = GetMultiPlate();
    }
    auto rqpl = std::make_unique<CRQPlateComp>("RQPl");
    rqpl->m_PlateName = name;
    rqpl->m_LastModified = modified;
    KVR2FileManagerComponent* copy = rqpl->MakePlate();
    *copy = *plate;
    // The copy carries its name and date as chunks because ReadBody takes them from there; the two
    // members set above are not written themselves.
    copy->AppendPlateName(name);
    copy->AppendLastModifiedDate(modified);
    multi->AddPlate(std::move(rqpl));
    return true;
}

bool KVR2FileManager::RemoveRQPlate(const CString& name)
{
    const auto it = m_AnalysisMap.find(name);
    const bool stored = it != m_AnalysisMap.end();
    if (stored) {
        ForgetLastAnalysis();
        m_AnalysisMap.erase(it);
    }
    CMultiPlateComp* multi = GetMultiPlate();
    if (!multi)
        return stored;
    multi->RemovePlate(name);
    // With a container the result is true even if no plate had the name; without one it tells
    // whether an analysis was removed.
    return true;
}

int KVR2FileManager::GetRQPlateCount() const
{
    const CMultiPlateComp* multi = GetMultiPlate();
    return multi ? static_cast<int>(multi->m_PlateNames.size()) : 0;
}

int KVR2FileManager::GetNumPlates() const { return GetRQPlateCount(); }

bool KVR2FileManager::GetMultiPlateList(CStringList& names, CStringList& modified) const
{
    const CMultiPlateComp* multi = GetMultiPlate();
    if (!multi)
        return false;
    names = multi->m_PlateNames;
    modified = multi->m_LastModified;
    return true;
}

// The study still owns the plate, so the pointer is good only until the plate is removed. Null
// means no container, no such name or a component without a plate.
KVR2FileManagerComponent* KVR2FileManager::GetSinglePlatePtrByName(const CString& name) const
{
    const CMultiPlateComp* multi = GetMultiPlate();
    const CRQPlateComp* plate = multi ? multi->FindPlate(name) : nullptr;
    return plate ? plate->GetPlate() : nullptr;
}

int KVR2FileManager::AppendPlateName(const CString& name)
{
    RemoveComponent(includesComponent("Path"));
    AppendComponent(std::make_unique<CStringComp>("Path", name.substr(0, kMaxPlateText)));
    return 0;
}

int KVR2FileManager::AppendLastModifiedDate(const CString& text)
{
    RemoveComponent(includesComponent("RQPD"));
    AppendComponent(std::make_unique<CStringComp>("RQPD", text.substr(0, kMaxPlateText)));
    return 0;
}

// Returns 0 whether or not the chunk exists and leaves the text as it was if there is none, so the
// caller has to set it beforehand.
int KVR2FileManager::GetPlateName(CString& name) const
{
    if (const CComponent* c = includesComponent("Path"))
        name = c->GetText();
    return 0;
}

int KVR2FileManager::GetLastModifiedDate(CString& text) const
{
    if (const CComponent* c = includesComponent("RQPD"))
        text = c->GetText();
    return 0;
}

// Makes the map's keys match the container's names: with plates A and B and analyses B and C, A
// gets a new analysis, B keeps its own and C is dropped. Without a container the list is empty and
// every analysis goes.
void KVR2FileManager::SyncPlatesWithAnalysisStorageMap()
{
    const CMultiPlateComp* multi = GetMultiPlate();
    const CStringList none;
    const CStringList& names = multi ? multi->m_PlateNames : none;
    for (const CString& name : names)
        if (m_AnalysisMap.count(name) == 0)
            m_AnalysisMap[name] = std::make_unique<KVRAnalysis>(GetPlateSize());
    for (auto it = m_AnalysisMap.begin(); it != m_AnalysisMap.end();) {
        if (std::find(names.begin(), names.end(), it->first) == names.end()) {
            ForgetLastAnalysis();
            it = m_AnalysisMap.erase(it);
        } else {
            ++it;
        }
    }
}

// Uses local time but the classic locale, so month names and AM/PM do not follow the program's
// language; 15:07 is written as 03:07 PM.
CString KVR2FileManager::FormatModified(time_t when)
{
    std::tm local {};
    if (!localtime_r(&when, &local))
        return CString();
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::put_time(&local, "%b %d, %Y %I:%M %p");
    return out.str();
}

// Returns -50 for a null path or a dialog request, -100 if the file does not open, -1 or -2 if a
// format check fails, and otherwise the reader's result.
int KVR2FileManager::ReadRQPFromFile(void* parent, const char* path, bool showDialog, CString& modified)
{
    if (!path || showDialog) {
        CString chosen, folder;
        char filter[] = "RQ Plate(s)|*.kvr|All Files|*.*||";
        char name[] = "";
        char extension[] = "kvr";
        // The study plates dialog of the host chooses plates; this way
        // never opens one.
        RQSOpenFile(parent, chosen, folder, filter, name, extension, 1, "Select RQ Plate(s)", nullptr);
        return -50;
    }
    if (SafeOpen(path, 0, 0) == 0)
        return -100;
    if (!IsKVR2Format()) {
        Close();
        return -1;
    }
    if (!IsMartenFile()) {
        Close();
        return -2;
    }
    const int result = ReadComponentFile(nullptr);
    struct stat st {};
    // Needs the open descriptor, so it comes before Close. The time is delivered even when the
    // read has failed.
    if (::fstat(Descriptor(), &st) == 0)
        modified = FormatModified(st.st_mtime);
    Close();
    return result;
}

bool KVR2FileManager::RQSOpenFile(void*, CString&, CString&, char*, char*, char*, int, CString, const char*)
{
    return false;
}
