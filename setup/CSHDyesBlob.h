// The installation's dye list, kept in "dyelist.bin" in the Detectors
// folder as one archived string list. The seven system dyes are always in
// it and cannot be removed.
#pragma once

#include "Collections.h"

#include <memory>
#include <unordered_set>

class CSHDyesBlob : public CObject {
public:
    // FAM, TAMRA, ROX, VIC, SYBR, JOE, NED: the order they are walked in.
    static const char* const kSystemDyes[7];

    CSHDyesBlob() = default;
    ~CSHDyesBlob() override = default;
    CSHDyesBlob(const CSHDyesBlob&) = delete;
    CSHDyesBlob& operator=(const CSHDyesBlob&) = delete;

    // Byte for byte against the system dyes; the answer is also kept.
    bool IsSystemDye(const CString& name);
    bool HasDye(const CString& name) const;
    // False without a list or when the name is listed; writes nothing.
    bool AppendDye(const CString& name);
    // Asks before removing a user dye; writes the file when one went.
    bool RemoveDye(const CString& name);
    void GetDyes(CStringList& out) const;
    bool GetSystemDyeFlag() const { return m_systemDyeFlag; }
    bool HasList() const { return m_list != nullptr; }

    // Written whole through a temporary file, so a failure leaves the old
    // file as it was; a refused file is first kept as dyelist.bin.damaged.
    bool Save();
    // Reads the file, or on a first start builds the list from the machine
    // settings and writes it. A file that cannot be read leaves the system
    // dyes. Afterwards the system dyes are all there, sorted and upper-cased.
    void Load();

    static CString FilePath();

private:
    bool Write();
    void CompleteAndSort();
    // The names of the list again, after it changed other than by AppendDye.
    void Reindex();

    std::unique_ptr<CStringList> m_list;
    // The list's names, so that a name is found without a walk through a
    // list that an import may have grown to thousands.
    std::unordered_set<CString> m_names;
    bool m_systemDyeFlag = false;
    bool m_refused = false;
};
