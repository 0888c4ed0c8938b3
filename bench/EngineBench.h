// What the engine's benchmarks share: fresh configuration and home folders
// for the whole program (the engine's logs and registry values go nowhere
// real), a presenter that shows nothing, and the whole-plate runs they time.
#pragma once

#include "EndToEndPlate.h"
#include "Presenter.h"
#include "TestSupport.h"

namespace kxbench {

inline orvex::testing::ScopedTempRoots& Roots()
{
    static orvex::testing::ScopedTempRoots roots;
    return roots;
}

inline orvex::HeadlessPresenter& Quiet()
{
    static orvex::HeadlessPresenter presenter;
    return presenter;
}

// Every well of the plate set up; meltReadings 0: the layout's own melt.
inline kxtest::E2EOptions Plate(int size, int meltReadings = 0)
{
    kxtest::E2EOptions o;
    o.plateSize = size;
    o.setUpWells = size;
    o.meltReadings = meltReadings;
    return o;
}

} // namespace kxbench
