/*
 * Holds the installation's dye names in a list, with a set of the same names beside it for lookup,
 * and carries them to and from the dye file. Load must run first: until then there is no list, and
 * adding, removing and saving all return false. Load takes the names from the file, or from the
 * registry when there is no file, then adds the missing system dyes and sorts. Adding changes
 * memory only, so the caller saves; removing asks the user and saves by itself.
 */
#include "CSHDyesBlob.h"

#include "App.h"
#include "Archive.h"
#include "AtomicFile.h"
#include "Presenter.h"
#include "ReadWholeFile.h"
#include "Util.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kDeniedMessage = "Write access to system dyes file denied.";
constexpr const char* kLoadMessage = "Exception loading dyes from system file.";
constexpr size_t kDyeFileLimit = 16u << 20;

void Warn(const char* text)
{
    orvex::Presenter().MessageBox(GetMainWindowHandle(), text, "K4Q KVR", orvex::mb::OK | orvex::mb::ICONWARNING);
}

} // namespace

const char* const CSHDyesBlob::kSystemDyes[7] = {"FAM", "TAMRA", "ROX", "VIC", "SYBR", "JOE", "NED"};

CString CSHDyesBlob::FilePath()
{
    CString folder, path;
    GetSystemFolder(12, folder, true);
    AppendPath(path, folder, "dyelist.bin");
    return path;
}

bool CSHDyesBlob::IsSystemDye(const CString& name)
{
    m_systemDyeFlag = std::any_of(std::begin(kSystemDyes), std::end(kSystemDyes),
                                  [&name](const char* dye) { return name == dye; });
    return m_systemDyeFlag;
}

bool CSHDyesBlob::HasDye(const CString& name) const
{
    return m_list && m_names.count(name) != 0;
}

void CSHDyesBlob::Reindex()
{
    m_names.clear();
    if (m_list)
        m_names.insert(m_list->begin(), m_list->end());
}

bool CSHDyesBlob::AppendDye(const CString& name)
{
    if (!m_list || HasDye(name))
        return false;
    m_list->push_back(name);
    m_names.insert(name);
    return true;
}

bool CSHDyesBlob::RemoveDye(const CString& name)
{
    // Cleared first, so that after a false result the flag tells a caller whether the name was
    // refused as a system dye or the removal ended for another reason.
    m_systemDyeFlag = false;
    if (!m_list)
        return false;
    bool removed = false;
    for (auto it = m_list->begin(); it != m_list->end(); ++it) {
        if (*it != name)
            continue;
        if (IsSystemDye(name))
            break;
        const CWinApp* app = AfxGetApp();
        const int answer = orvex::Presenter().MessageBox(
            GetMainWindowHandle(), "Are you sure to remove this dye?", app ? app->m_pszAppName : CString("Orvex K4Q"),
            orvex::mb::YESNO | orvex::mb::ICONWARNING);
        if (answer == orvex::IDYES) {
            // The erase invalidates the iterator, so the loop must end right after it. The set is
            // rebuilt rather than one name erased, because a second entry of the same name may
            // still be listed.
            m_list->erase(it);
            Reindex();
            removed = true;
            break;
        }
    }
    if (removed && !Save()) {
        // Still in the file: still listed.
        Load();
        return false;
    }
    return removed;
}

void CSHDyesBlob::GetDyes(CStringList& out) const
{
    if (m_list)
        out.insert(out.end(), m_list->begin(), m_list->end());
}

bool CSHDyesBlob::Write()
{
    CArchiveStringList object;
    object.list = *m_list;
    CArchive ar;
    ar.WriteObject(&object);
    const CString path = FilePath();
    if (m_refused) {
        // The file that could not be read is kept for whoever can mend it.
        std::error_code ec;
        std::filesystem::rename(path, path + ".damaged", ec);
        // A failed rename matters only while the old file is still there: returning false then
        // keeps it from being overwritten, and m_refused stays set so that the next save tries
        // again.
        if (ec && std::filesystem::exists(path, ec))
            return false;
        m_refused = false;
    }
    return orvex::AtomicFile::Save(path, std::span<const uint8_t>(ar.GetBytes()));
}

bool CSHDyesBlob::Save()
{
    if (m_list && Write())
        return true;
    Warn(kDeniedMessage);
    return false;
}

void CSHDyesBlob::Load()
{
    const CString path = FilePath();
    std::error_code ec;
    // The link itself is tested, not its target: a link that leads nowhere counts as a file and
    // takes the reading branch instead of a first start.
    const bool exists = std::filesystem::exists(std::filesystem::symlink_status(path, ec)) && !ec;
    if (!exists) {
        if (!m_list)
            m_list = std::make_unique<CStringList>();
        m_list->clear();
        CRegistryKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, (GetCompanyKey() + "\\Dyes").c_str(), false, true)) {
            // Numbering starts at Dye0 and the first gap ends it: with Dye0, Dye1 and Dye3
            // present, only two names are taken.
            for (int n = 0;; ++n) {
                const CString value = key.QueryString(("Dye" + std::to_string(n)).c_str(), "Not Found");
                if (value == "Not Found")
                    break;
                m_list->push_back(value);
            }
        }
        // The names above bypassed AppendDye, so the set must catch up first; otherwise a system
        // dye already taken from the registry would be appended twice.
        Reindex();
        for (const char* dye : kSystemDyes)
            AppendDye(dye);
        Save();
    } else {
        m_list.reset();
        std::vector<uint8_t> bytes;
        try {
            if (orvex::ReadWholeFile(path, kDyeFileLimit, bytes) != orvex::ReadWholeResult::Ok)
                throw CArchiveException(CArchiveException::malformed, "the file cannot be read");
            CArchive ar(bytes);
            // Only a string list is accepted, which is what the static_cast below relies on.
            const ArchiveFactory allowed[] = {CArchiveStringList::Factory()};
            std::unique_ptr<CArchiveObject> object = ar.ReadObject(allowed, false);
            m_list = std::make_unique<CStringList>(std::move(static_cast<CArchiveStringList&>(*object).list));
        } catch (const CArchiveException&) {
            Warn(kLoadMessage);
            // The rest of the system offers at least the system dyes.
            m_list = std::make_unique<CStringList>();
            m_refused = true;
        }
    }
    CompleteAndSort();
}

void CSHDyesBlob::CompleteAndSort()
{
    Reindex();
    if (!m_list)
        return;
    for (const char* dye : kSystemDyes)
        AppendDye(dye);
    SortStringList(*m_list, true);
    Reindex();
}
