// The settings store: one INI file per hive, keys under their backslash
// paths ("Software\Tarvell\TVQ Orvex K4Q"), every value typed (DWORD or
// string). The calls and their error codes follow the registry API that the
// callers were written against, so that they read as they always did:
// 0 success, 2 key or value not found, 5 access denied (a read-only or
// damaged hive). Thread-safe; a hive file is parsed again only when it
// changed on disk, and every change is written to a temporary file in the
// same folder and renamed over the old one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

using DWORD = uint32_t;
using LONG = int32_t;
using BYTE = uint8_t;
using REGSAM = uint32_t;

struct OrvexRegKey;
using HKEY = OrvexRegKey*;

// The three hives (fixed handles, never closed).
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t(0x80000002u));

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;

constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_DWORD = 4;

constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Opens a key that exists (2 when it does not). Asking for write access to
// a hive that cannot be written answers 5.
LONG RegOpenKeyExA(HKEY root, const char* subKey, REGSAM access, HKEY* result);
// Opens a key, creating it and its missing parents when needed.
LONG RegCreateKeyExA(HKEY root, const char* subKey, REGSAM access, HKEY* result);
LONG RegCloseKey(HKEY key);
// As the registry API: a null data asks the size only; a data buffer too
// small answers ERROR_MORE_DATA with the size needed. Strings come with
// their terminating zero (size = length + 1). A null or empty name is the
// key's default value.
LONG RegQueryValueExA(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size);
// REG_SZ (the text up to its first zero within size) or REG_DWORD (size 4).
LONG RegSetValueExA(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size);

// Deletes a key with its values and every key below it (2 when there is
// no such key, 5 when the hive cannot be written). The hive's root itself
// cannot be deleted.
LONG RegDeleteTreeA(HKEY root, const char* subKey);

namespace orvex {

// The data root: ORVEX_HOME, else $XDG_DATA_HOME/Tarvell/Orvex K4Q
// (~/.local/share when XDG_DATA_HOME is unset).
std::filesystem::path DataRoot();
// The per-user settings folder: ORVEX_CONFIG_DIR, else
// $XDG_CONFIG_HOME/Tarvell/Orvex K4Q (~/.config when unset).
std::filesystem::path UserConfigDir();
// The file behind a hive: machine.ini under the data root, user.ini and
// classes.ini in the user settings folder; ORVEX_CONFIG_DIR holds all three.
std::filesystem::path HiveFile(HKEY root);

namespace registry {
// Tests (which may run as root, where file modes do not refuse anything)
// make the machine hive read-only with this switch.
void SetMachineHiveReadOnlyForTesting(bool readOnly);
// The same for any hive (the classes root for registration tests).
void SetHiveReadOnlyForTesting(HKEY root, bool readOnly);
// True when a change to the machine hive could be written now.
bool MachineHiveWritable();
// Counts every time a hive's cached contents changed in this process:
// reloaded from a file found changed, or changed through this process. A
// key looked for in vain stays missing while the count stays the same.
uint64_t ContentChanges();
} // namespace registry

} // namespace orvex
