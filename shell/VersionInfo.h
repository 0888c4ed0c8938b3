// The version texts of a program file or plug-in module, read from the
// version block the build stamps into it (the ELF section
// ".orvex_version"), without loading the file.
#pragma once

#include "Collections.h"

// 0 with the six texts (a missing one empty), -1 when the file has no
// version block. No path: the running program.
int ReadVersionTexts(const CString& path, CString& fileDescription, CString& productName, CString& legalCopyright,
                     CString& legalTrademarks, CString& productVersion, CString& fileVersion);

class CSHVersionInfo {
public:
    // No path (or an empty one): the running program.
    explicit CSHVersionInfo(const CString& path = CString());
    void Clear();
    bool IsRead() const { return m_bRead; }

    CString m_strFilePath;
    CString m_strFileDescription;
    CString m_strProductName;
    CString m_strLegalCopyright;
    CString m_strLegalTrademarks;
    CString m_strFileVersion;
    CString m_strProductVersion;

private:
    bool m_bRead = false;
};
