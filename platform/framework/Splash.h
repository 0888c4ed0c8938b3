// The splash window seam: a library shows a bitmap with a text while a long
// start-up step runs. The program installs the factory that builds its
// splash window; without one nothing is shown. Tests install a recorder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CWnd;

namespace orvex::fw {

class ISplashWindow {
public:
    virtual ~ISplashWindow() = default;
    virtual void Show() = 0;
    virtual void Hide() = 0;
};

// textColour as 0x00BBGGRR; parent may be null.
using SplashFactory =
    std::function<std::unique_ptr<ISplashWindow>(int bitmapId, const std::string& text, uint32_t textColour, CWnd* parent)>;

// Installs the factory (null: none); answers the previous one.
SplashFactory SetSplashFactory(SplashFactory factory);
// A splash window from the installed factory, or null when there is none.
std::unique_ptr<ISplashWindow> CreateSplashWindow(int bitmapId, const std::string& text, uint32_t textColour,
                                                  CWnd* parent);

} // namespace orvex::fw
