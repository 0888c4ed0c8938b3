// A splash window: a borderless pop-up showing a bitmap and, when given, a
// text centred on it. Bitmaps come by resource id from the module that
// registered them (the program its own, the camera library its own).
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QPixmap;

// The bitmap of a resource id; a null pixmap when the module has none.
using SplashBitmapFn = std::function<QPixmap()>;
void RegisterSplashBitmap(int id, SplashBitmapFn make);

class CSplashWnd {
public:
    // colour as 0x00BBGGRR.
    CSplashWnd(int bitmapId, std::string text, uint32_t textColour, QWidget* parent);
    ~CSplashWnd();
    CSplashWnd(const CSplashWnd&) = delete;
    CSplashWnd& operator=(const CSplashWnd&) = delete;

    // Loads the bitmap, sizes the window to it and centres it (on the parent,
    // else the screen); false without a bitmap (then there is no window).
    bool Create();
    void Show();
    // Hides the window and has the parent repainted.
    void Hide();
    bool IsVisible() const;
    QWidget* GetWidget() const;
    int GetBitmapId() const { return m_bitmapId; }

private:
    int m_bitmapId;
    std::string m_text;
    uint32_t m_textColour;
    QWidget* m_parent;
    // The parent deletes its children first when it goes before us.
    QPointer<QWidget> m_window;
};
