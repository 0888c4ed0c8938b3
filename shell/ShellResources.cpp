#include "ShellResources.h"

#include "App.h"
#include "Bars.h"
#include "ShellVersion.h"
#include "SplashWnd.h"

#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include <map>

namespace orvex::shell {

namespace {

struct Item {
    UINT id; // 0 separator
    const char* text;
};

HMENU Popup(std::initializer_list<Item> items)
{
    CMenu m;
    m.CreatePopupMenu();
    for (const Item& i : items)
        m.AppendMenu(i.id ? MF_STRING : MF_SEPARATOR, i.id, i.text ? i.text : "");
    return m.Detach();
}

void AddPopup(CMenu& bar, const char* title, HMENU popup)
{
    bar.AppendMenu(MF_POPUP, reinterpret_cast<uintptr_t>(popup), title);
}

} // namespace

HMENU LoadShellMenu(int id)
{
    CMenu bar;
    bar.CreateMenu();
    if (id == IDR_MAINFRAME) {
        AddPopup(bar, "&File",
                 Popup({{ID_FILE_NEW, "&New\tCtrl+N"},
                        {ID_FILE_OPEN, "&Open...\tCtrl+O"},
                        {0, nullptr},
                        {ID_FILE_PRINT_SETUP, "P&rint Setup..."},
                        {0, nullptr},
                        {ID_FILE_MRU_FILE1, "Recent File"},
                        {0, nullptr},
                        {ID_APP_EXIT, "E&xit"}}));
        AddPopup(bar, "&View", Popup({{ID_VIEW_TOOLBAR, "&Toolbar"}, {ID_VIEW_STATUS_BAR, "&Status Bar"}}));
        AddPopup(bar, "&Help", Popup({{ID_HELP_CONTENTS, "Contents and Index"}, {0, nullptr}, {ID_APP_ABOUT, "&About Orvex K4Q..."}}));
        return bar.Detach();
    }
    if (id != IDR_KVRTYPE)
        return nullptr;
    AddPopup(bar, "&File",
             Popup({{ID_FILE_NEW, "&New\tCtrl+N"},
                    {ID_FILE_OPEN, "&Open...\tCtrl+O"},
                    {ID_FILE_CLOSE, "&Close"},
                    {ID_FILE_SAVE, "&Save\tCtrl+S"},
                    {ID_FILE_SAVE_AS, "Save &As..."},
                    {0, nullptr},
                    {ID_FILE_IMPORTSETUP, "&Import Sample Setup\tCtrl+I"},
                    {ID_FILE_EXPORT, "Export"},
                    {0, nullptr},
                    {57606, "Page Set&up..."},
                    {ID_FILE_PRINT_PREVIEW, "Print Pre&view"},
                    {ID_FILE_PRINT, "&Print...\tCtrl+P"},
                    {0, nullptr},
                    {ID_FILE_MRU_FILE1, "Recent File"},
                    {0, nullptr},
                    {ID_APP_EXIT, "E&xit"}}));
    AddPopup(bar, "&View",
             Popup({{ID_VIEW_TOOLBAR, "&Toolbar"},
                    {ID_VIEW_STATUS_BAR, "&Status Bar"},
                    {ID_VIEW_WELLINSPECTOR, "&Well Inspector\tCtrl+1"}}));
    AddPopup(bar, "&Tools",
             Popup({{ID_TOOLS_DETECTORMANAGER, "&Detector Manager...\tCtrl+T"},
                    {ID_TOOLS_MARKERMANAGER, "&Marker Manager...\tCtrl+M"},
                    {ID_TOOLS_DYEMANAGER, "D&ye Manager...\tCtrl+Y"},
                    {ID_TOOLS_REPORTSETTINGS, "&Report Settings..."},
                    {ID_TOOLS_COMMENTS, "Comments..."}}));
    AddPopup(bar, "&Instrument",
             Popup({{ID_INSTRUMENT_START, "&Start"},
                    {ID_INSTRUMENT_STOP, "S&top"},
                    {ID_INSTRUMENT_DISCONNECT, "&Disconnect"},
                    {0, nullptr},
                    {ID_INSTRUMENT_CALIBRATE, "&Calibrate"},
                    {ID_INSTRUMENT_FUNCTIONTEST, "F&unction-Test"}}));
    AddPopup(bar, "&Analysis", Popup({{ID_ANALYSIS_ANALYZE, kAnalysisPlaceholder}}));
    AddPopup(bar, "&Window",
             Popup({{ID_WINDOW_CASCADE, "&Cascade"}, {ID_WINDOW_TILE_HORZ, "&Tile"}, {ID_WINDOW_ARRANGE, "&Arrange Icons"}}));
    AddPopup(bar, "&Help", Popup({{ID_HELP_CONTENTS, "Contents and Index"}, {0, nullptr}, {ID_APP_ABOUT, "&About Orvex K4Q..."}}));
    return bar.Detach();
}

const std::vector<UINT>& ToolBarButtons(int id)
{
    static const std::vector<UINT> standard = {57600, 57601, 57603, 0, 57607, 57609, 0, 6012, 6019, 6017,
                                               0,     5900,  5903,  0, 6011};
    static const std::vector<UINT> study = {57600, 57601, 57603, 0,    57607, 57609, 0,    6012, 6019,
                                            6017,  0,     5900,  5903, 0,     6050,  0,    6047, 6043,
                                            0,     6048,  6045,  0,    6049,  6046,  0,    6011};
    static const std::vector<UINT> none;
    return id == IDR_MAINFRAME ? standard : id == IDR_KVRTYPE ? study : none;
}

std::string LoadShellString(UINT id)
{
    static const std::map<UINT, std::string> strings = {
        {100, "OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
        {61443, "Untitled"},
        {61446, "Tarvell"},
        {61448, "Connected"},
        {61449, "Disconnected"},
        {61450, "Running"},
        {61700, "Failed to create the document."},
        {ID_INDICATOR_CAPS, "CAP"},
        {ID_INDICATOR_NUM, "NUM"},
        {ID_INDICATOR_SCRL, "SCRL"},
    };
    auto it = strings.find(id);
    return it == strings.end() ? std::string() : it->second;
}

std::string CommandTip(UINT id)
{
    static const std::map<UINT, std::string> tips = {
        {57600, "New"},           {57601, "Open"},          {57603, "Save"},
        {57607, "Print"},         {57609, "Print Preview"}, {6012, "Well Inspector"},
        {6019, "Report Settings"}, {6017, "Detector Manager"}, {5900, "Analyze"},
        {5903, "Analysis Settings"}, {6011, "Help"},           {6050, "Study Plates"},
        {6047, "Calibrator"},     {6043, "Results"},        {6048, "Gene Expression"},
        {6045, "Amplification"},  {6049, "Report"},         {6046, "Table"},
    };
    auto it = tips.find(id);
    return it == tips.end() ? std::to_string(id) : it->second;
}

namespace {

// A 16-pixel glyph: a coloured tile with a short mark.
QIcon Glyph(const QColor& colour, const QString& mark)
{
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(colour.darker(160));
    g.setBrush(colour);
    g.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    QFont f = g.font();
    f.setPixelSize(mark.size() > 1 ? 7 : 10);
    f.setBold(true);
    g.setFont(f);
    g.setPen(Qt::white);
    g.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, mark);
    return QIcon(p);
}

} // namespace

QIcon CommandIcon(UINT id)
{
    switch (id) {
    case 57600: return Glyph(QColor(90, 140, 200), "N");
    case 57601: return Glyph(QColor(210, 160, 60), "O");
    case 57603: return Glyph(QColor(70, 110, 170), "S");
    case 57607: return Glyph(QColor(110, 110, 110), "P");
    case 57609: return Glyph(QColor(130, 130, 160), "PV");
    case 6012: return Glyph(QColor(60, 160, 120), "W");
    case 6019: return Glyph(QColor(150, 100, 170), "R");
    case 6017: return Glyph(QColor(200, 90, 90), "D");
    case 5900: return Glyph(QColor(40, 150, 60), "A");
    case 5903: return Glyph(QColor(40, 120, 150), "AS");
    case 6011: return Glyph(QColor(60, 120, 200), "?");
    default: return Glyph(QColor(120, 140, 150), QString::number(id % 100));
    }
}

QIcon ProgramIcon()
{
    QPixmap p(32, 32);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(QColor(20, 70, 130));
    g.setPen(Qt::NoPen);
    g.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    g.setBrush(QColor(120, 200, 120));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            g.drawEllipse(QPointF(7 + c * 6, 9 + r * 7), 2.2, 2.2);
    return QIcon(p);
}

QPixmap SplashBitmap()
{
    QPixmap p(420, 260);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QLinearGradient grad(0, 0, 0, 260);
    grad.setColorAt(0, QColor(18, 60, 112));
    grad.setColorAt(1, QColor(8, 28, 58));
    g.fillRect(p.rect(), grad);
    // A plate of wells rising through a run.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 12; ++c) {
            const int level = (r * 12 + c * 7) % 9;
            g.setBrush(QColor(40 + level * 20, 120 + level * 12, 80 + level * 8));
            g.setPen(Qt::NoPen);
            g.drawEllipse(QPointF(228 + c * 15, 60 + r * 15), 5, 5);
        }
    g.setPen(Qt::white);
    QFont f = g.font();
    f.setPixelSize(34);
    f.setBold(true);
    g.setFont(f);
    g.drawText(QRect(20, 60, 200, 50), Qt::AlignLeft | Qt::AlignVCenter, "Orvex K4Q");
    f.setPixelSize(14);
    f.setBold(false);
    g.setFont(f);
    g.drawText(QRect(20, 110, 200, 24), Qt::AlignLeft | Qt::AlignVCenter, "Real-time PCR");
    g.drawText(QRect(20, 210, 380, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QString("Version ") + kProductVersion);
    return p;
}

void RegisterShellBitmaps() { RegisterSplashBitmap(IDB_SPLASH, [] { return SplashBitmap(); }); }

} // namespace orvex::shell
