// The program's command line: the framework's, plus the service switch.
#pragma once

#include "App.h"

class KVRCmdParse : public CCommandLineInfo {
public:
    // Every parameter, lower-cased, equal to "service" sets the service flag;
    // then the framework parses it as usual, so "/service" is otherwise a
    // switch that means nothing and a bare "service" also names a file.
    void ParseParam(const char* param, BOOL flag, BOOL last) override;

    BOOL m_bService = FALSE;
};
