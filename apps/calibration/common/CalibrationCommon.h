// What the two calibration applications (background and pure dye) share:
// the averaged raw spectrum of a well, the default well names, the tab tree
// of views, the menus and their pop-up rules, and the plate grid cells.
#pragma once

#include "CXDispatch.h"
#include "OnSelectWell.h"
#include "TProtocol.h"
#include "WinTypes.h"

#include <cstdint>
#include <functional>
#include <string>

class CDC;
class CMenu;
class CWnd;
class IPanel;
class IQZ;
class KVR2FileManager;

namespace orvex::cal {

// The raw acquisition frames of a document.
inline constexpr int kRawDataType = 34;
// The values of a raw spectrum that survive in the document.
inline constexpr int kSpectrumValues = 32;

// The record AP_EVENT_DRAWWELL hands over for one plate grid cell.
struct CalibrationCell {
    CDC* dc;
    RECT rect;
    int32_t well; // from 1
};

// Host modes of the plate grid (SH_CMD_GETPLATEGRIDMODE).
enum GridMode { kGridNone = 0, kGridSetup = 1, kGridResults = 2, kGridGraphs = 3 };

// The document's file manager, asked from the host; null without one.
KVR2FileManager* AskFileManager(CXDispatch* sender, CXDispatch* host);
// The document's plate size; 0 without a file manager.
int PlateSize(CXDispatch* sender, CXDispatch* host);
// The raw frames the document holds for a well.
int FramesInWell(CXDispatch* sender, CXDispatch* host, int well);

// The well's 32 raw spectrum values, summed over the document's raw frames
// as unsigned words and divided by the frame count when there is more than
// one. True when the last frame had a record for the well; no frames, no
// host or a well below 1 give false (the values are then zeros, or the
// sums so far).
bool ReadWellAverage(CXDispatch* sender, CXDispatch* host, float values[kSpectrumValues], int well);

// The well's name on the plate: the row letter (A for row 1) and the column.
std::string WellName(int well, int wells);

// Gives every well 1 to wells the sample name nameOf(well) when no well has
// one yet. Each well keeps the rest of its own record. True when the wells
// were named.
bool NameUnnamedWells(CXDispatch* sender, CXDispatch* host, int wells, const std::function<std::string(int)>& nameOf);

// The default profile of a calibration run: one stage of one step at 60.0
// degrees held for holdSeconds, 50 uL, Z400 emulation, no melting stage.
void MakeCalibrationProfile(TAGTPROTOCOL& protocol, uint16_t holdSeconds);

// What differs between the two applications' views.
struct ViewsSetup {
    uint16_t holdSeconds = 600;
    int32_t runType = 3;
    // The Report tab's viewer, made as a child of the Results panel.
    std::function<IPanel*(CWnd* parent, const RECT& rect)> makeReport;
};

struct Views {
    IPanel* main = nullptr;
    IPanel* report = nullptr;
    IPanel* instrument = nullptr;
};

// The tab tree of a calibration document in window: Setup (Plate),
// Instrument (when an instrument is attached), Results (Plate, Spectra,
// Report); the default profile (4241, 2001) and run type (4242); the main
// panel handed to the host (4100, param 0 with an instrument panel, else
// 0xFF00). Nothing is made (and false) while the window has no client area.
bool CreateViews(CXDispatch* sender, CXDispatch* host, IQZ* qz, CWnd* window, const ViewsSetup& setup, Views& views);

// Event 4000: the application's menu (as "&Analysis") and export menu (as
// the File menu's "Export"), then the well inspector.
void InstallMenus(CXDispatch* sender, CXDispatch* host, int applicationMenu, int exportMenu);

// Event 4011: "&Analyze" and the items of the "Export" submenu from
// position 1 on are enabled when the document has plate information, else
// disabled and greyed.
void ApplyPopupRules(CXDispatch* sender, CXDispatch* host, CMenu* popup);

// Draws one cell in a grid mode: the selected fill and frame, the sample
// name (mode 1) or the value lines (mode 2, only when lines is given), the
// crossed-out omitted well. Mode 0 draws nothing.
void DrawCalibrationCell(const CalibrationCell& cell, int mode, bool selected, bool omitted,
                         const std::string& sampleName, const std::string* lines, int lineCount);

// The selection record as the host sends it (event 4009): copied by its
// size; nothing for null.
void CopySelection(ONSELECTWELL& target, intptr_t data);

} // namespace orvex::cal
