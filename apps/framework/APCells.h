// What the applications' well cells and tab trees share: the record the
// host's plate grid sends with AP_EVENT_DRAWWELL, the text colour that
// reads on a detector's colour, the context's character box the cell
// geometry is reckoned from, and adding a tab to a tab panel of IQZ.
#pragma once

#include "DC.h"
#include "WinTypes.h"

#include <cstdint>
#include <string>

class CDC;
class IPanel;
struct TAGWELL;

namespace orvex::ap {

// The well cell record of AP_EVENT_DRAWWELL, as the host's plate grid
// makes it.
struct WellCell {
    CDC* dc;
    RECT rect;
    int32_t well;
};

// Window text on light colours, the window colour on dark ones. The printed
// report weighs blue and green the other way round.
COLORREF ContrastText(COLORREF colour, bool printing);

// The context's average character width (as the system reckons it: the
// mean over the 52 letters, rounded) and its text height.
void CharacterBox(CDC& dc, int& width, int& height);

// The geometry and the context's colours of a well cell on the screen.
struct ScreenCell {
    COLORREF text = 0, background = 0; // as the context had them, put back at the end
    CRect box;                         // the cell one unit in
    int W = 0, H = 0;                  // a task box's width (a character and 7) and a line's height
    bool selected = false;
    int gridMode = 0;                  // the host's: 1 setup, 2 results, 3 graphs
};

// A printed well cell: the context's colours and font as they were (put
// back by EndPrintedCell), the host's grid mode, the cell's own font.
struct PrintedCell {
    COLORREF text = 0, background = 0;
    COLORREF windowText = 0, windowColour = 0; // the lines' colours
    int gridMode = 0;
    CFont font;
    CFont* oldFont = nullptr;
};

void EndPrintedCell(CDC& dc, const PrintedCell& cell);

// The setup grid's value of a detector: a standard's quantity.
std::string SetupValue(const TAGWELL& record, int slot);

// A detector's task box: filled in the detector's colour, the letter centred
// in textRect in the text colour that reads on it; the line's colours are
// the caller's to set again.
void DrawTaskBox(CDC& dc, const RECT& box, const RECT& textRect, COLORREF colour, const std::string& letter,
                 bool printing);

// The end of a screen cell: the cross of an omitted well, the context's
// colours as they were.
void EndScreenCell(CDC& dc, const ScreenCell& cell, bool omitted);

// A selected cell: the box filled in the scroll-bar colour with a black
// frame 2 wide, from one unit in.
void DrawSelectedFrame(CDC& dc, const RECT& box);

// A printed cell: filled with the context's background colour and framed
// (from one unit out) in the window colour with a white pen 2 wide.
void FramePrintedCell(CDC& dc, const RECT& rect);

// An omitted well: a cross from corner to corner.
void DrawOmittedCross(CDC& dc, const RECT& box);

// printf of one double into a short text: what printf writes in the
// current locale, cut to 63 characters.
std::string FormatValue(const char* format, double value);

// The wait cursor over a long step, restored on every way out.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Appends a tab to a tab panel made by IQZ::CreateTabPanel; nothing for a
// null tab panel.
void AddTabToPanel(IPanel* tabs, const char* label, IPanel* panel);

} // namespace orvex::ap
