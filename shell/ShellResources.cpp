/*
 * Supplies menus, tool bar ids, texts, icons and the splash picture from tables and drawing code,
 * looked up by number. Menus are built afresh for each call, whereas tool bar lists and texts are
 * static tables created at first use. Status bar prompts and tool tips can come from one shared
 * text that is cut at its line break. Icons are drawn from SVG at the requested size and kept in
 * Qt's pixmap cache, with the desktop theme asked first for the standard commands.
 */
#include "ShellResources.h"

#include "App.h"
#include "Bars.h"
#include "ShellVersion.h"
#include "SplashWnd.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <map>

namespace orvex::shell {

namespace {

struct Item {
    UINT id; // 0 separator
    // Null for a separator; Popup turns it into an empty string.
    const char* text;
};

HMENU Popup(std::initializer_list<Item> items)
{
    CMenu m;
    m.CreatePopupMenu();
    for (const Item& i : items)
        m.AppendMenu(i.id ? MF_STRING : MF_SEPARATOR, i.id, i.text ? i.text : "");
    // Detach takes the handle away from the local CMenu, whose destructor would otherwise destroy
    // the menu being returned.
    return m.Detach();
}

void AddPopup(CMenu& bar, const char* title, HMENU popup)
{
    // With MF_POPUP the id argument carries the pop-up's handle. The pop-up then belongs to the
    // bar and is destroyed along with it.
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
    // Returns before Detach, so the still empty bar goes away with its CMenu.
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
                    {ID_FILE_EXPORT, "&Export"},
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
                    {ID_TOOLS_COMMENTS, "&Comments..."}}));
    AddPopup(bar, "&Instrument",
             Popup({{ID_INSTRUMENT_START, "&Start"},
                    {ID_INSTRUMENT_STOP, "S&top"},
                    {ID_INSTRUMENT_DISCONNECT, "&Disconnect"},
                    {0, nullptr},
                    {ID_INSTRUMENT_CALIBRATE, "&Calibrate"},
                    {ID_INSTRUMENT_FUNCTIONTEST, "F&unction-Test"}}));
    // Uses the shared constant, so that code looking for the placeholder by its text compares the
    // same string.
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
    // Seven of these buttons, such as 6050 and 6047, have a tip in CommandTip but no entry in
    // kPictures, so CommandIcon gives a null icon for them.
    static const std::vector<UINT> study = {57600, 57601, 57603, 0,    57607, 57609, 0,    6012, 6019,
                                            6017,  0,     5900,  5903, 0,     6050,  0,    6047, 6043,
                                            0,     6048,  6045,  0,    6049,  6046,  0,    6011};
    // The function returns a reference, so even the empty answer for an unknown id must be an
    // object that outlives the call.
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

std::string CommandStatusText(UINT id)
{
    static const std::map<UINT, std::string> texts = {
        {6012, "Shows or hides the Well Inspector.\nHide/Show Well Inspector"},
    };
    auto it = texts.find(id);
    return it == texts.end() ? std::string() : it->second;
}

std::string CommandPrompt(UINT id)
{
    const std::string text = CommandStatusText(id);
    // Without a line break find() gives npos and substr returns the whole text; an empty text
    // stays empty. For 6012 the result is "Shows or hides the Well Inspector."
    return text.substr(0, text.find('\n'));
}

std::string CommandTip(UINT id)
{
    // The part after the line break wins over the table below; the +1 skips the break itself. For
    // 6012 this gives "Hide/Show Well Inspector".
    if (const std::string text = CommandStatusText(id); text.find('\n') != std::string::npos)
        return text.substr(text.find('\n') + 1);
    static const std::map<UINT, std::string> tips = {
        {57600, "New"},           {57601, "Open"},          {57603, "Save"},
        {57607, "Print"},         {57609, "Print Preview"}, {6019, "Report Settings"}, {6017, "Detector Manager"}, {5900, "Analyze"},
        {5903, "Analysis Settings"}, {6011, "Help"},           {6050, "Study Plates"},
        {6047, "Calibrator"},     {6043, "Results"},        {6048, "Gene Expression"},
        {6045, "Amplification"},  {6049, "Report"},         {6046, "Table"},
    };
    auto it = tips.find(id);
    // An id without a tip shows its number: 6008 gives "6008".
    return it == tips.end() ? std::to_string(id) : it->second;
}

namespace {

// One of our drawings, rendered from its SVG at exactly the size asked for,
// so that it stays sharp at every scale of the screen; the disabled and
// selected looks are the style's, as for any other icon.
class DrawnIconEngine : public QIconEngine {
public:
    explicit DrawnIconEngine(const QString& file) : m_file(file) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The drawing is made in device pixels: a 24 by 24 rectangle at a ratio of 2 asks for 48
        // by 48. Setting the ratio on the pixmap afterwards makes it cover 24 by 24 again, at full
        // sharpness.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap p = pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state);
        p.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, p);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        // The key holds everything the result is told apart by: file, pixel size and mode. The
        // on/off state is left out because the drawing ignores it. The prefix keeps these entries
        // apart from others in the application-wide cache.
        const QString key = QStringLiteral("orvex-drawn:%1:%2x%3:%4")
                                .arg(m_file)
                                .arg(size.width())
                                .arg(size.height())
                                .arg(int(mode));
        QPixmap cached;
        if (QPixmapCache::find(key, &cached))
            return cached;
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, so it must be cleared before drawing. If the SVG
        // cannot be read, the picture stays fully transparent.
        image.fill(Qt::transparent);
        QSvgRenderer renderer(m_file);
        if (renderer.isValid()) {
            QPainter g(&image);
            renderer.render(&g, QRectF(QPointF(0, 0), QSizeF(size)));
        }
        QPixmap drawn = QPixmap::fromImage(std::move(image));
        // The style belongs to QApplication, so without one the normal picture is used for the
        // other modes too.
        if (mode != QIcon::Normal && qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QStyleOption option;
            option.palette = QApplication::palette();
            drawn = QApplication::style()->generatedIconPixmap(mode, drawn, &option);
        }
        // Stored after the style has altered it, so a later request for the same mode skips both
        // steps.
        QPixmapCache::insert(key, drawn);
        return drawn;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // Drawn for any size; these are what a window system that asks for a
    // list gets.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}};
    }
    QIconEngine* clone() const override { return new DrawnIconEngine(m_file); }
    QString key() const override { return QStringLiteral("orvex-drawn"); }
    // A missing drawing makes the icon count as null instead of showing an empty picture.
    bool isNull() override { return !QFileInfo::exists(m_file); }

private:
    QString m_file;
};

// The buttons' icons: the desktop's icon theme names the standard actions'
// pictures, ours stand in where the theme has none and draw the program's
// own commands.
struct CommandPicture {
    UINT id;
    const char* themeName; // null: always our drawing
    // Name of the SVG without path or extension, as DrawnIcon expects it.
    const char* drawing;
};

constexpr CommandPicture kPictures[] = {
    {57600, "document-new", "document-new"},
    {57601, "document-open", "document-open"},
    {57603, "document-save", "document-save"},
    {57607, "document-print", "document-print"},
    {57609, "document-print-preview", "document-print-preview"},
    {6011, "help-contents", "help-contents"},
    {6012, nullptr, "well-inspector"},
    {6019, nullptr, "report-settings"},
    {6017, nullptr, "detector-manager"},
    {5900, nullptr, "analyze"},
    {5903, nullptr, "analysis-settings"},
};

} // namespace

QIcon DrawnIcon(const char* name)
{
    // QIcon takes ownership of the engine. The path starts with ":/", so the file is read from the
    // resources built into the program.
    return QIcon(new DrawnIconEngine(QStringLiteral(":/orvex/icons/%1.svg").arg(QLatin1String(name))));
}

QIcon CommandIcon(UINT id)
{
    for (const CommandPicture& p : kPictures)
        if (p.id == id)
            return p.themeName ? QIcon::fromTheme(QLatin1String(p.themeName), DrawnIcon(p.drawing))
                               : DrawnIcon(p.drawing);
    return QIcon();
}

QIcon ProgramIcon() { return DrawnIcon(kProgramIconName); }

// Draws into a QPixmap, so the Qt application object must exist before this is called.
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
            // The remainder gives a repeatable pattern of levels 0 to 8. Row 1, column 1 has 19 %
            // 9 = 1 and the colour (60, 132, 88); level 8 gives (200, 216, 144), still within 255.
            const int level = (r * 12 + c * 7) % 9;
            g.setBrush(QColor(40 + level * 20, 120 + level * 12, 80 + level * 8));
            g.setPen(Qt::NoPen);
            // Centres are 15 apart and circles 10 wide, which leaves gaps of 5. The last well is
            // centred at (393, 165), inside the 420 by 260 picture.
            g.drawEllipse(QPointF(228 + c * 15, 60 + r * 15), 5, 5);
        }
    // The wells were drawn without a pen, and text needs one to be visible.
    g.setPen(Qt::white);
    QFont f = g.font();
    // Sizes in pixels keep the text matched to the fixed rectangles, whatever the screen's
    // resolution; sizes in points would vary with it.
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

// Hands over a function instead of a finished pixmap, leaving the moment of drawing to the splash
// window's code.
void RegisterShellBitmaps() { RegisterSplashBitmap(IDB_SPLASH, [] { return SplashBitmap(); }); }

} // namespace orvex::shell
