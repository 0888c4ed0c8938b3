// What the tests that drive Qt widgets share. Header-only: the test
// programs that include it link Qt already, the support library does not.
#pragma once

#include <QCoreApplication>

namespace orvex::testing {

// Runs the events posted so far and those that running them posts in turn,
// a few rounds deep: what a click or a post set off has happened after it.
inline void Drain()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace orvex::testing
