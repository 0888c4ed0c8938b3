// How the editor writes its values and where its messages go; shared by the
// strip and the graph.
#pragma once

#include "QZTexts.h"
#include "Wnd.h"

#include <cstdio>
#include <string>

namespace qz {

// Tenths of a degree as "whole.tenth", a negative value with a leading "-".
inline std::string Tenths(int value)
{
    const long long v = value;
    const long long magnitude = v < 0 ? -v : v;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%lld.%lld", v < 0 ? "-" : "", magnitude / 10, magnitude % 10);
    return buf;
}

// A box owned by the application's main window.
inline void MainWindowBox(const std::string& text)
{
    if (CWnd* main = AfxGetMainWnd())
        main->MessageBox(text, kCaption, orvex::mb::ICONEXCLAMATION);
    else
        orvex::Presenter().MessageBox(nullptr, text, kCaption, orvex::mb::ICONEXCLAMATION);
}

} // namespace qz
