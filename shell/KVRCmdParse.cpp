/*
 * Notes the service switch in m_bService while the command line is parsed, then passes the
 * parameter on with its case unchanged.
 */
#include "KVRCmdParse.h"

#include <cctype>
#include <string>

void KVRCmdParse::ParseParam(const char* param, BOOL flag, BOOL last)
{
    if (param) {
        std::string lower(param);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "service")
            m_bService = TRUE;
    }
    CCommandLineInfo::ParseParam(param, flag, last);
}
