// What the plate setup's dialog tests share besides the test document:
// reaching and clicking a dialog's controls by their ids, and a marker
// record. Header-only, since only the test programs link QtTest.
#pragma once

#include "MarkerRecord.h"
#include "Wnd.h"

#include <QTest>
#include <QWidget>

#include <string>

namespace setuptest {

inline QWidget* Widget(CWnd& dlg, int id) { return dlg.GetDlgItem(id)->GetWidget(); }
inline void Click(CWnd& dlg, int id) { QTest::mouseClick(Widget(dlg, id), Qt::LeftButton); }

// A marker of two detectors.
inline TAGMARKER Marker(const std::string& name, const std::string& d1, const std::string& d2)
{
    TAGMARKER m;
    m.name = name;
    m.detector1 = d1;
    m.detector2 = d2;
    return m;
}

} // namespace setuptest
