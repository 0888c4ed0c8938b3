/*
 * Puts up a borderless window with a picture looked up by id. Makers of pictures are registered in
 * a map shared under a mutex; Create finds the maker, runs it and builds the window, and until
 * that succeeds Show and Hide do nothing. Only the map is locked, not the window.
 */
#include "SplashWnd.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <map>
#include <mutex>

namespace {

std::mutex g_bitmapMutex;
// Built on first use, so registering works even while other sources' globals are still being set
// up. Hold g_bitmapMutex around each use.
std::map<int, SplashBitmapFn>& Bitmaps()
{
    static std::map<int, SplashBitmapFn> bitmaps;
    return bitmaps;
}

class SplashWidget : public QWidget {
public:
    SplashWidget(QPixmap pixmap, QString text, QColor colour, QWidget* parent)
        : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          m_pixmap(std::move(pixmap)), m_text(std::move(text)), m_colour(colour)
    {
        setObjectName(QStringLiteral("splash"));
        setFixedSize(m_pixmap.size());
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawPixmap(0, 0, m_pixmap);
        if (m_text.isEmpty())
            return;
        p.setPen(m_colour);
        p.setBackgroundMode(Qt::TransparentMode);
        p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_text);
    }

private:
    QPixmap m_pixmap;
    QString m_text;
    QColor m_colour;
};

} // namespace

// A second registration of the same id replaces the first.
void RegisterSplashBitmap(int id, SplashBitmapFn make)
{
    std::lock_guard lock(g_bitmapMutex);
    Bitmaps()[id] = std::move(make);
}

CSplashWnd::CSplashWnd(int bitmapId, std::string text, uint32_t textColour, QWidget* parent)
    : m_bitmapId(bitmapId), m_text(std::move(text)), m_textColour(textColour), m_parent(parent)
{
}

// When the parent has already deleted the window, the QPointer is null and the delete does
// nothing.
CSplashWnd::~CSplashWnd() { delete m_window.data(); }

bool CSplashWnd::Create()
{
    if (m_window)
        return true;
    // The maker is copied out and runs after the lock is released; one that registers a bitmap
    // itself would otherwise deadlock.
    SplashBitmapFn make;
    {
        std::lock_guard lock(g_bitmapMutex);
        auto it = Bitmaps().find(m_bitmapId);
        if (it != Bitmaps().end())
            make = it->second;
    }
    const QPixmap pixmap = make ? make() : QPixmap();
    if (pixmap.isNull())
        return false;
    // Red is the lowest byte: 0x000080FF gives red 255, green 128, blue 0.
    const QColor colour(m_textColour & 0xFF, (m_textColour >> 8) & 0xFF, (m_textColour >> 16) & 0xFF);
    m_window = new SplashWidget(pixmap, QString::fromStdString(m_text), colour, m_parent);
    QRect area;
    if (m_parent && m_parent->isVisible())
        area = m_parent->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    if (area.isValid())
        m_window->move(area.center() - QPoint(pixmap.width() / 2, pixmap.height() / 2));
    return true;
}

void CSplashWnd::Show()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    // Paints at once instead of waiting for the event loop, which a busy caller may not reach for
    // a while.
    m_window->repaint();
}

void CSplashWnd::Hide()
{
    if (!m_window)
        return;
    m_window->hide();
    if (m_parent)
        m_parent->update();
}

bool CSplashWnd::IsVisible() const { return m_window && m_window->isVisible(); }
QWidget* CSplashWnd::GetWidget() const { return m_window.data(); }
