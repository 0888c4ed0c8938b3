#include "KVR2FileManager.h"

#include "AcqData.h"
#include "AtomicFile.h"
#include "Endian.h"
#include "Presenter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unordered_set>

namespace {

constexpr const char* kCaption = "K4Q KVR";
constexpr const char* kKvrFilter = "KVR Files|*.kvr|All Files|*.*||";

// The chunks a relative quantification study keeps in its own file.
bool StudyWrites(const CComponent& c)
{
    static const char* const kept[] = {"DETL", "GLBL", "CALR", "ENDO", "RQAT", "Conf", "MPLC", "TPro"};
    for (const char* tag : kept)
        if (c.HasTag(tag))
            return true;
    return false;
}

} // namespace

bool IsInterruptedCommit(CFile& file, int64_t at)
{
    const int64_t length = file.GetLength();
    if (at <= 0 || at >= length)
        return false;
    char tag[5] = {};
    if (length - at >= 4) {
        int index = -1;
        if (file.Seek(at, CFile::begin) < 0 || file.Read(tag, 4) != 4 || TagLookup(tag, index))
            return false;
    }
    // Whole chunks up to the end are chunks, not a cut-short commit.
    int64_t pos = at;
    while (pos < length) {
        uint8_t head[8];
        if (length - pos < 8 || file.Seek(pos, CFile::begin) < 0 || file.Read(head, 8) != 8)
            return true;
        const uint32_t size = kvr::GetU32BE(head + 4);
        if (static_cast<int64_t>(size) > length - pos - 8)
            return true;
        pos += 8 + static_cast<int64_t>(size);
    }
    return false;
}

KVR2FileManager::KVR2FileManager() { EnsureTagRegistry(); }

KVR2FileManager::~KVR2FileManager()
{
    Reset();
    if (IsOpen())
        Close();
}

KVR2FileManager::KVR2FileManager(const KVR2FileManager& other) : CFile()
{
    EnsureTagRegistry();
    *this = other;
}

KVR2FileManager& KVR2FileManager::operator=(const KVR2FileManager& other)
{
    if (this == &other)
        return *this;
    Reset();
    m_pAnalysis.reset();
    m_Header = other.m_Header;
    m_Path = other.m_Path;
    for (const auto& c : other.m_Components) {
        std::unique_ptr<CComponent> probe;
        if (!ComponentFactory(c->TagBytes(), probe))
            continue; // a tag without a class is never copied
        m_Components.push_back(CloneComponent(c.get()));
    }
    return *this;
}

// ---------------------------------------------------------------- file state

int KVR2FileManager::SafeOpen(const char* path, int write, int append)
{
    m_Path = path ? path : "";
    if (!path || IsOpen())
        return 0;
    const OpenMode mode = write == 0 ? modeRead : (append == 0 ? modeWriteTruncate : modeWriteAppend);
    return OpenFile(path, mode) ? 1 : 0;
}

// ---------------------------------------------------------------- components

CComponent* KVR2FileManager::includesComponent(const char* tag) const
{
    for (const auto& c : m_Components)
        if (c->HasTag(tag))
            return c.get();
    return nullptr;
}

void KVR2FileManager::RemoveComponent(CComponent* component)
{
    if (!component)
        return;
    for (auto it = m_Components.begin(); it != m_Components.end(); ++it) {
        if (it->get() == component) {
            m_Components.erase(it);
            return;
        }
    }
}

void KVR2FileManager::ReplaceComponent(std::unique_ptr<CComponent> component)
{
    if (!component)
        return;
    RemoveComponent(includesComponent(component->TagBytes()));
    m_Components.push_back(std::move(component));
}

void KVR2FileManager::AppendComponent(std::unique_ptr<CComponent> component)
{
    if (component)
        m_Components.push_back(std::move(component));
}

bool KVR2FileManager::GetComponentTagList(CStringList& tags) const
{
    tags.clear();
    for (const auto& c : m_Components)
        tags.push_back(c->GetTag());
    return true;
}

int KVR2FileManager::Reset()
{
    m_Header.Reset();
    m_Components.clear();
    ResetAnalysisMap();
    // The global map first: it may have been pointed at a plate's map.
    ResetGlobalAnalysisSettingsMap();
    ResetAnalysisSettingsPlateMap();
    return 0;
}

// ---------------------------------------------------------------- header

bool KVR2FileManager::CheckMagic(CFile& file, const char* code, int64_t at)
{
    if (!file.IsOpen() || file.Seek(at, CFile::begin) < 0)
        return false;
    char b[4];
    return file.Read(b, 4) == 4 && std::memcmp(b, code, 4) == 0;
}

int KVR2FileManager::ReadHeaderData(CFile* file) { return ReadHeaderData(&m_Header, file); }

int KVR2FileManager::ReadHeaderData(KVR2HeaderData* header, CFile* file)
{
    CFile& f = file ? *file : *this;
    if (!header || !IsOpen() || !CheckMagic(f, "KVR2", 0))
        return -100;
    if (f.Seek(0, CFile::begin) < 0)
        return -100;
    return ReadHeaderDataHelper(header, &f);
}

int KVR2FileManager::ReadHeaderDataHelper(KVR2HeaderData* header, CFile* file)
{
    CFile& f = file ? *file : *this;
    uint8_t bytes[KVR2HeaderData::kHeaderBytes];
    if (!header || f.Read(bytes, sizeof bytes) != sizeof bytes)
        return -100;
    return header->Decode(bytes) ? 0 : -100;
}

int KVR2FileManager::WriteHeaderDataHelper(int& written, CFile*)
{
    std::vector<uint8_t> bytes;
    m_Header.Encode(bytes);
    written = static_cast<int>(bytes.size());
    return Write(bytes.data(), bytes.size()) ? 0 : -200;
}

int KVR2FileManager::WriteHeaderData(CFile*)
{
    if (!IsOpen() || Seek(0, begin) < 0)
        return -200;
    if (m_Header.m_Usage.size() > static_cast<size_t>(KVR2HeaderData::kMaxRows))
        return -200;
    int written = 0;
    if (WriteHeaderDataHelper(written, this) != 0)
        return -200;
    // The fill is written, not left to truncation, so that no byte of an
    // older, longer header survives.
    std::vector<uint8_t> fill(KVR2HeaderData::kHeaderBytes - written, 0);
    if (!Write(fill.data(), fill.size()) || !SetLength(KVR2HeaderData::kHeaderBytes))
        return -200;
    return 0;
}

int KVR2FileManager::GetPlateSize() const
{
    static const char* const p96[] = {"c9C ", "p9b ", "p9C "};
    static const char* const p384[] = {"c3C ", "p3b ", "p3C "};
    for (const char* c : p96)
        if (std::memcmp(m_Header.m_PlateType, c, 4) == 0)
            return 96;
    for (const char* c : p384)
        if (std::memcmp(m_Header.m_PlateType, c, 4) == 0)
            return 384;
    return 0;
}

int KVR2FileManager::SetAcquisitionStatus(const char* status)
{
    if (!status || std::strlen(status) != 4) {
        const std::string value = status ? status : "";
        const std::string text = "The Acquisition Status should be a string 4 characters long. The new value '" +
                                 value + "' is invalid and won't be used.";
        orvex::Presenter().MessageBox(nullptr, text, kCaption, orvex::mb::OK);
        return -261;
    }
    std::memcpy(m_Header.m_Status, status, 4);
    return 0;
}

bool KVR2FileManager::IsKVR2Format() { return IsOpen() && CheckMagic(*this, "KVR2", 0); }
bool KVR2FileManager::IsMartenFile() { return IsKVR2Format() && CheckMagic(*this, "Mart", 60); }
bool KVR2FileManager::IsBlueLightSpecialFile() { return IsKVR2Format() && CheckMagic(*this, "Blue", 60); }

bool KVR2FileManager::IsAcquisitionDataAvailable() const
{
    if (std::memcmp(m_Header.m_Status, "ZERO", 4) == 0)
        return false;
    return m_Header.m_RawDataOffset != 0;
}

// ---------------------------------------------------------------- whole documents

int KVR2FileManager::ReadComponentFile(CFile*)
{
    orvex::BusyScope busy;
    Reset();
    m_CutShort = false;
    const int header = ReadHeaderData(nullptr);
    if (header != 0)
        return header;
    const int64_t length = GetLength();
    // Chunks are found by scanning alone: the header's offsets are what the
    // last writer recorded and may be stale (a setup file written from a
    // run document, another writer of the format), so they decide nothing
    // here. A file cut short is told by the scan meeting the end of the file
    // inside a chunk.
    int64_t pos = KVR2HeaderData::kHeaderBytes;
    // The file position, not a sum of sizes, says where the next chunk is: a
    // text chunk that drops its final NUL reports one byte less than it spans.
    // Bytes right after a raw data block that neither form whole chunks nor
    // begin with a known tag are a frame commit cut short: reading stops
    // there with every committed frame.
    int64_t rawEnd = 0;
    std::unordered_set<uint32_t> seen;
    const auto keep = [&](std::unique_ptr<CComponent> component) {
        // A tag read twice: the later chunk stands.
        uint32_t key;
        std::memcpy(&key, component->TagBytes(), 4);
        if (seen.insert(key).second)
            AppendComponent(std::move(component));
        else
            ReplaceComponent(std::move(component));
    };
    const auto cut = [&] {
        if (rawEnd > 0 && IsInterruptedCommit(*this, rawEnd))
            return 0;
        m_CutShort = true;
        return -300;
    };
    while (pos < length) {
        uint8_t head[8];
        if (length - pos < 8 || Seek(pos, begin) < 0 || Read(head, 8) != 8)
            return cut();
        const uint32_t size = kvr::GetU32BE(head + 4);
        char tag[5] = {};
        std::memcpy(tag, head, 4);
        // A study's plate belongs in the study's plate list alone; its
        // embedded document follows it uncounted, so it cannot be passed over.
        if (std::memcmp(tag, "RQPl", 4) == 0)
            return -300;
        std::unique_ptr<CComponent> component;
        const bool known = ComponentFactory(tag, component);
        // A study ends in "EOF "; it is no chunk of the document. The tag is
        // taken as the registry takes it (a NUL in place of the blank), or
        // the copy of what was read would be this end.
        if (component->HasTag("EOF ") && static_cast<int64_t>(size) <= length - pos - 8)
            return 0;
        if (static_cast<int64_t>(size) > length - pos - 8) {
            const int result = cut();
            // A data block broken off inside its frames keeps the frames
            // the file holds whole.
            if (result != 0 && known && dynamic_cast<CAcqDataComp*>(component.get())) {
                component->SetSize(static_cast<uint32_t>(length - pos - 8));
                if (component->ReadBody(this) == 0)
                    keep(std::move(component));
            }
            return result;
        }
        if (Seek(pos, begin) < 0)
            return -100;
        if (known) {
            const int r = component->Read(this);
            if (r != 0)
                return r;
            if (component->HasTag("RAWa"))
                rawEnd = pos + 8 + static_cast<int64_t>(size);
            keep(std::move(component));
            pos = GetPosition();
        } else {
            pos += 8 + static_cast<int64_t>(size);
        }
    }
    return 0;
}

int KVR2FileManager::WriteComponentFile(CFile*)
{
    // Offsets describe the file being written; those that follow are set
    // as their chunks go out.
    m_Header.m_ThermoOffset = 0;
    m_Header.m_RawDataOffset = 0;
    int result = WriteHeaderData(nullptr);
    if (result != 0)
        return result;
    if (SeekToEnd() < 0)
        return -200;
    const bool study = std::memcmp(m_Header.m_AssayType, "RQSt", 4) == 0;
    for (const auto& c : m_Components) {
        if (study && !StudyWrites(*c))
            continue;
        result = c->Write(this);
        if (result != 0)
            return result;
        UpdateHeaderOffsets(c.get());
    }
    if (study) {
        CLongComp eof("EOF ", 0);
        result = eof.Write(this);
    }
    if (result == 0 && HadWriteError())
        result = -200;
    return result;
}

void KVR2FileManager::UpdateHeaderOffsets(CComponent* component)
{
    if (!component)
        return;
    const bool tpro = component->HasTag("TPro");
    const bool rawa = component->HasTag("RAWa");
    if (!tpro && !rawa)
        return;
    const int64_t start = GetPosition() - static_cast<int64_t>(component->GetTotalSize());
    if (start < 0)
        return;
    if (tpro) {
        m_Header.m_ThermoOffset = static_cast<uint32_t>(start);
        UpdateThermocycleOffset(static_cast<unsigned long>(start));
    } else {
        m_Header.m_RawDataOffset = static_cast<uint32_t>(start);
        UpdateAcqDataOffset(static_cast<unsigned long>(start));
    }
    SeekToEnd();
}

int KVR2FileManager::PatchU32(int64_t offset, uint32_t value)
{
    if (!IsOpen() || GetLength() < KVR2HeaderData::kHeaderBytes)
        return -200;
    if (Seek(offset, begin) < 0 || !kvr::WriteU32BE(*this, value))
        return -200;
    return 0;
}

int KVR2FileManager::UpdateThermocycleOffset(unsigned long offset)
{
    return PatchU32(24, static_cast<uint32_t>(offset));
}

int KVR2FileManager::UpdateAcqDataOffset(unsigned long offset)
{
    return PatchU32(68, static_cast<uint32_t>(offset));
}

int KVR2FileManager::WriteThermocycleComp()
{
    if (!IsOpen())
        return -200;
    CComponent* tpro = nullptr;
    for (const auto& c : m_Components)
        if (c->IsThermocycleProgram()) {
            tpro = c.get();
            break;
        }
    if (!tpro)
        return -300;
    const int64_t end = SeekToEnd();
    if (end < 0)
        return -200;
    m_Header.m_ThermoOffset = static_cast<uint32_t>(end);
    return tpro->Write(this);
}

int KVR2FileManager::WritePlateSetupComp()
{
    if (!IsOpen())
        return -200;
    CComponent* cels = nullptr;
    for (const auto& c : m_Components)
        if (c->IsPlateSetup() || c->HasTag("CELS")) {
            cels = c.get();
            break;
        }
    if (!cels)
        return -300;
    if (SeekToEnd() < 0)
        return -200;
    return cels->Write(this);
}

int KVR2FileManager::SaveAtomically(const char* target, const std::function<int()>& write)
{
    m_Path = target ? target : "";
    m_LastSaveFailure.clear();
    if (!target || !*target || IsOpen()) {
        m_LastSaveFailure = IsOpen() ? "the document's file is in use" : "no file name was given";
        return -200;
    }
    orvex::AtomicFile file;
    if (!file.Open(target)) {
        m_LastSaveFailure = orvex::AtomicFile::LastFailure();
        return -200;
    }
    // The document's own buffered file writes the temporary, by its name.
    file.ReleaseDescriptor();
    if (!OpenFile(file.TemporaryPath().c_str(), modeReadWrite)) {
        m_LastSaveFailure = std::strerror(errno);
        return -200;
    }
    int result = write();
    if (result == 0 && (HadWriteError() || !SyncAll()))
        result = -200;
    if (result == 0 && !Close())
        result = -200;
    if (result != 0) {
        if (WriteErrno() != 0)
            m_LastSaveFailure = std::strerror(WriteErrno());
        Abort();
        return result;
    }
    if (!file.Commit()) {
        m_LastSaveFailure = orvex::AtomicFile::LastFailure();
        return -200;
    }
    return 0;
}

int KVR2FileManager::ReadFromFile(const char* path, bool showDialog)
{
    orvex::BusyScope busy;
    std::string name = path ? path : "";
    if (!path || showDialog) {
        CString folder;
        if (!ShowOpenFileDialog(nullptr, name, folder, kKvrFilter, path, "kvr", 0, "Select KVR File to Open", nullptr))
            return -50;
    }
    if (SafeOpen(name.c_str(), 0, 0) == 0)
        return -100;
    const int result = ReadComponentFile(nullptr);
    Close();
    return result;
}

int KVR2FileManager::SaveToFile(const char* path, bool showDialog)
{
    orvex::BusyScope busy;
    std::string name = path ? path : "";
    if (!path || showDialog) {
        CString folder;
        if (!ShowSaveFileDialog(nullptr, name, folder, kKvrFilter, path, "kvr", 0, "Select KVR File to Save", nullptr))
            return -50;
        struct stat st {};
        if (::stat(name.c_str(), &st) == 0) {
            const std::string text = name + " already exists.\nDo you want to replace it?";
            if (orvex::Presenter().MessageBox(nullptr, text, kCaption,
                                              orvex::mb::YESNO | orvex::mb::ICONEXCLAMATION) != orvex::IDYES)
                return -50;
        }
    }
    return SaveAtomically(name.c_str(), [this] { return WriteComponentFile(nullptr); });
}

int KVR2FileManager::SaveHeader(const char* path, KVR2HeaderData* header)
{
    if (header)
        m_Header = *header;
    return SaveAtomically(path, [this] { return WriteHeaderData(nullptr); });
}

int KVR2FileManager::SaveSetupInfo(const char* path)
{
    if (!path)
        return -200;
    bool tpro = false, cels = false;
    for (const auto& c : m_Components) {
        tpro = tpro || c->IsThermocycleProgram();
        cels = cels || c->IsPlateSetup() || c->HasTag("CELS");
    }
    if (!tpro || !cels)
        return -300;
    const int result = SaveAtomically(path, [this] {
        // A setup file holds no raw data, so its header records none; the
        // document keeps the offset of its own block.
        const uint32_t raw = m_Header.m_RawDataOffset;
        m_Header.m_ThermoOffset = 0;
        m_Header.m_RawDataOffset = 0;
        const int header = WriteHeaderData(nullptr);
        m_Header.m_RawDataOffset = raw;
        if (header != 0 || WriteThermocycleComp() != 0 || WritePlateSetupComp() != 0 ||
            UpdateThermocycleOffset(m_Header.m_ThermoOffset) != 0)
            return -200;
        return 0;
    });
    return result == 0 ? 0 : -200;
}
