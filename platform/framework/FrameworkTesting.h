// What tests of windows and dialogs share: a look that renders the same on
// every machine, and a manual clock whose advance fires the due timers.
#pragma once

#include "Clock.h"
#include "Wnd.h"

namespace orvex::fw {

// DejaVu Sans for "Arial" and "MS Sans Serif", the Fusion style and its
// standard palette. Call after the QApplication exists.
void UseDeterministicLook();

// A manual clock: advancing it runs every window timer that has come due.
class TimerClock : public ManualClock {
public:
    void Advance(Duration d)
    {
        ManualClock::Advance(d);
        FireDueTimers();
    }
};

// How many texts DrawText has drawn on this thread from the glyphs it kept
// of them rather than by laying them out again.
long long TextsDrawnFromKeptGlyphs();

} // namespace orvex::fw
