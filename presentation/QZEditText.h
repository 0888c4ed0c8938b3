// How the editor writes its values and where its messages go; shared by the
// strip and the graph.
#pragma once

#include "QZTexts.h"
#include "Wnd.h"

#include <string>

namespace qz {

// Tenths of a degree as "whole.tenth", a negative value with a leading "-".
inline std::string Tenths(int v)
{
    if (v < 0)
        return "-" + Tenths(-v);
    return std::to_string(v / 10) + "." + std::to_string(v % 10);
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
