// The program's own resources, kept as tables in code: menus 128 (no
// document) and 129 (document windows), tool bars 128 and 129, the keys,
// the string table, the icons and the splash bitmap 163.
#pragma once

#include "Menu.h"

#include <string>
#include <vector>

class QIcon;
class QPixmap;

namespace orvex::shell {

constexpr int IDR_MAINFRAME = 128;
constexpr int IDR_KVRTYPE = 129;
constexpr int IDB_SPLASH = 163;

// Command ids of the program.
constexpr UINT ID_VIEW_WELLINSPECTOR = 6012;
constexpr UINT ID_TOOLS_DETECTORMANAGER = 6017;
constexpr UINT ID_TOOLS_DYEMANAGER = 6018;
constexpr UINT ID_TOOLS_REPORTSETTINGS = 6019;
constexpr UINT ID_TOOLS_MARKERMANAGER = 6032;
constexpr UINT ID_TOOLS_COMMENTS = 6053;
constexpr UINT ID_FILE_IMPORTSETUP = 6008;
constexpr UINT ID_FILE_EXPORT = 6022;
constexpr UINT ID_INSTRUMENT_START = 6013;
constexpr UINT ID_INSTRUMENT_STOP = 6014;
constexpr UINT ID_INSTRUMENT_DISCONNECT = 6015;
constexpr UINT ID_INSTRUMENT_CALIBRATE = 6007;
constexpr UINT ID_INSTRUMENT_CONTROL = 6002;
constexpr UINT ID_INSTRUMENT_FUNCTIONTEST = 6034;
constexpr UINT ID_INSTRUMENT_6000 = 6000;
constexpr UINT ID_HELP_CONTENTS = 6011;
constexpr UINT ID_STUDY_PLATES = 6052;
constexpr UINT ID_ANALYSIS_ANALYZE = 5900;
constexpr UINT ID_ANALYSIS_5903 = 5903;
constexpr UINT ID_OMIT_WELL = 4010;

// The text of the "&Analysis" placeholder item that the application's
// pop-up replaces.
inline constexpr const char* kAnalysisPlaceholder = "Analysis Placeholder";

// A fresh menu tree for 128 or 129 (the caller owns it); null for others.
HMENU LoadShellMenu(int id);
// The button ids of tool bar 128 or 129 (0 a separator).
const std::vector<UINT>& ToolBarButtons(int id);
// The status line texts and the program's own strings; empty for ids the
// program has no text for.
std::string LoadShellString(UINT id);
// A tool button's tip.
std::string CommandTip(UINT id);
// A command's status text: its prompt, a line break, and its tool tip;
// empty when it has none.
std::string CommandStatusText(UINT id);
// The prompt part of it, shown in the status bar (fly-by help).
std::string CommandPrompt(UINT id);
// The name the program's icon has in the desktop's icon theme (the desktop
// entry names it; the install puts our drawing there).
inline constexpr const char* kProgramIconName = "orvexk4q";
// One of the drawings the program ships, by name, sharp at any size.
QIcon DrawnIcon(const char* name);
// A tool button's icon: the icon theme's for the standard commands, else
// our drawing; null for a command without a button picture.
QIcon CommandIcon(UINT id);
// The program icon (128), every window's icon; the splash bitmap (163,
// with the version).
QIcon ProgramIcon();
QPixmap SplashBitmap();
// Makes the splash bitmap known to the splash window by its id.
void RegisterShellBitmaps();

} // namespace orvex::shell
