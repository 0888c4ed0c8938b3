// Settings under the company key, and the user data folders they remember.
#include "Util.h"
#include "UtilInternal.h"

#include <cstdlib>
#include <cstring>

namespace {

// Read access comes with write access, so a key opened for writing can be queried through the same
// handle.
constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE; // 0x2001F

HKEY Hive(bool machine) { return machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// Creates the company key of the current user when it is not there yet. A failure to open or to
// write is dropped without a word to the caller, and a null text is stored as an empty one.
void WriteUserString(const char* name, const char* text)
{
    CRegistryKey key;
    if (key.Open(HKEY_CURRENT_USER, GetCompanyKey().c_str(), true, false))
        key.SetString(name, text);
}

} // namespace

// ---- CRegistryKey ----

CRegistryKey::~CRegistryKey() { Close(); }

bool CRegistryKey::Open(HKEY root, const char* subKey, bool create, bool readOnly)
{
    // An object may be opened again: the former key and the text buffer go first, so pointers from
    // earlier QueryString calls end here.
    Close();
    const REGSAM access = readOnly ? KEY_READ : kReadWrite;
    m_lError = create ? RegCreateKeyExA(root, subKey, access, &m_hKey) : RegOpenKeyExA(root, subKey, access, &m_hKey);
    // With a null handle IsOpen answers false and Close has nothing to close, while the reason
    // stays in m_lError.
    if (m_lError != ERROR_SUCCESS)
        m_hKey = nullptr;
    return m_lError == ERROR_SUCCESS;
}

DWORD CRegistryKey::QueryDWORD(const char* name, DWORD defaultValue)
{
    DWORD type = 0, value = 0, size = sizeof value;
    BYTE bytes[4] = {0, 0, 0, 0};
    m_lError = RegQueryValueExA(m_hKey, name, &type, bytes, &size);
    // A value of another type also gives the default, and LastError then still reads
    // ERROR_SUCCESS.
    if (m_lError != ERROR_SUCCESS || type != REG_DWORD)
        return defaultValue;
    // The stored bytes are taken lowest first whatever the machine's own byte order: 01 02 00 00
    // gives 0x0201, which is 513. SetDWORD splits the value in the same order.
    value = DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16 | DWORD(bytes[3]) << 24;
    return value;
}

// Asks twice: first with no buffer for type and size, then for the text itself. The result points
// into this object's buffer or is defaultText itself, so copy it before the key object goes.
const char* CRegistryKey::QueryString(const char* name, const char* defaultText)
{
    DWORD type = 0, size = 0;
    m_lError = RegQueryValueExA(m_hKey, name, &type, nullptr, &size);
    if (m_lError != ERROR_SUCCESS || type != REG_SZ)
        return defaultText;
    if (size > m_dwBufferSize) {
        // The result goes into a separate pointer because a failed realloc leaves the old block
        // alive, and Close must still free it.
        char* grown = static_cast<char*>(std::realloc(m_pBuffer, size));
        if (!grown)
            return defaultText;
        m_pBuffer = grown;
        m_dwBufferSize = size;
    }
    // The whole capacity is offered, not the size just asked for, since the buffer only grows
    // until Close and may be larger than this value.
    size = m_dwBufferSize;
    m_lError = RegQueryValueExA(m_hKey, name, &type, reinterpret_cast<BYTE*>(m_pBuffer), &size);
    if (m_lError != ERROR_SUCCESS || type != REG_SZ)
        return defaultText;
    return m_pBuffer;
}

bool CRegistryKey::SetDWORD(const char* name, DWORD value)
{
    const BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    m_lError = RegSetValueExA(m_hKey, name, REG_DWORD, bytes, 4);
    return m_lError == ERROR_SUCCESS;
}

bool CRegistryKey::SetString(const char* name, const char* text)
{
    if (!text)
        text = "";
    // The closing zero is stored too, because QueryString hands the bytes back as a C string:
    // "FAM" takes 4 bytes.
    m_lError = RegSetValueExA(m_hKey, name, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(std::strlen(text) + 1));
    return m_lError == ERROR_SUCCESS;
}

void CRegistryKey::Close()
{
    // m_lError is left alone when no key is open, so the error of a failed Open outlives a Close.
    if (m_hKey)
        m_lError = RegCloseKey(m_hKey);
    m_hKey = nullptr;
    std::free(m_pBuffer);
    m_pBuffer = nullptr;
    m_dwBufferSize = 0;
}

// ---- the company's values ----

CString GetCompanyKey()
{
    CString key = "Software";
    for (const char* part : {"Tarvell", "TVQ Orvex K4Q"}) {
        key += '\\';
        key += part;
    }
    return key;
}

void WriteRegistryDWORD(bool machine, const char* name, DWORD value)
{
    CRegistryKey key;
    if (key.Open(Hive(machine), GetCompanyKey().c_str(), true, false))
        key.SetDWORD(name, value);
}

bool ReadRegistryFlag(bool machine, const char* name, DWORD defaultValue, const char* subKey)
{
    CString path = GetCompanyKey();
    if (subKey) {
        path += '\\';
        path += subKey;
    }
    CRegistryKey key;
    // The default counts only once the key is open: with a default of 1, a missing value gives
    // true but a missing key gives false.
    if (!key.Open(Hive(machine), path.c_str(), false, true))
        return false; // whatever the default
    return key.QueryDWORD(name, defaultValue) != 0;
}

bool IsSimulationModeOn() { return ReadRegistryFlag(false, "Simulation Mode", 0); }
bool IsBootUserDataPath() { return ReadRegistryFlag(true, "BootUserDataPath", 0); }
bool IsPowerUser() { return ReadRegistryFlag(true, "Power User", 0); }
void SetBootUserDataPath(bool on) { WriteRegistryDWORD(true, "BootUserDataPath", on ? 1 : 0); }

void WritePureDye(const char* text) { WriteUserString("Pure Dye", text); }

CString ReadPureDyeName()
{
    CRegistryKey key;
    if (!key.Open(HKEY_CURRENT_USER, GetCompanyKey().c_str(), false, true))
        return "NONE";
    // The returned CString is built before key is destroyed, so the buffer is still there to copy
    // from.
    return key.QueryString("Pure Dye", "");
}
void WriteSimDyeName(const char* text) { WriteUserString("Sim Dye Name", text); }
void WritePureDyeFilePath(const char* text) { WriteUserString("Pure Dye FilePath", text); }

CString ReadPureDyeFilePath()
{
    CRegistryKey key;
    if (!key.Open(HKEY_CURRENT_USER, GetCompanyKey().c_str(), false, true))
        return " ";
    return key.QueryString("Pure Dye FilePath", " ");
}

// Tries the machine key for writing by opening it with create, so asking may itself make the
// company key.
bool CanWriteMachineSettings()
{
    CRegistryKey key;
    return key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false);
}

bool WriteClassesRootValue(const char* subKey, const char* text, const char* valueName)
{
    CRegistryKey key;
    if (!key.Open(HKEY_CLASSES_ROOT, subKey, true, false))
        return false;
    return key.SetString(valueName, text); // a null name is the key's default value
}

// ---- user data folders ----

CString GetCurrentDrive() { return CString(); }

// Takes the remembered folder from the machine key, else builds one under the data root, makes it
// and remembers it for the next call. A remembered path is returned as stored, without a look at
// the disk. With the BootUserDataPath flag on, it is not read and gets overwritten. "LBV" with
// parent "Data" ends as Data, then LBV, below the root; a null parent puts the leaf directly
// there.
CString GetUserDirectory(const char* valueName, const char* leaf, const char* parent)
{
    if (!IsBootUserDataPath()) {
        CRegistryKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), false, true)) {
            const char* stored = key.QueryString(valueName, nullptr);
            if (stored && *stored)
                return stored;
        }
    }
    // The drive's "TVQ Orvex K4Q" folder is the data root here.
    CString path = orvex::DataRoot().string();
    // path is both the result and the folder here, so AppendPath has to cope with the two being
    // one object.
    if (parent)
        AppendPath(path, path, parent);
    AppendPath(path, path, leaf);
    orvex::util::detail::MakeFolderLevels(path);
    CRegistryKey key;
    // The path is returned even when it cannot be remembered; the next call then builds it again.
    if (key.Open(HKEY_LOCAL_MACHINE, GetCompanyKey().c_str(), true, false))
        key.SetString(valueName, path.c_str());
    return path;
}

CString GetUserLBVDirectory() { return GetUserDirectory("User LBV Directory", "LBV", "Data"); }
CString GetUserTiffDirectory() { return GetUserDirectory("User Tiff Directory", "Tiff", "Data"); }
CString GetUserCSVDirectory() { return GetUserDirectory("User CSV Directory", "CSV", "Data"); }
CString GetDocumentsDirectory() { return GetUserDirectory("KVR Documents", "KVR Documents", nullptr); }
