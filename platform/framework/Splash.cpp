/*
 * Holds the one installed splash factory behind a mutex, so that threads can swap it and use it at
 * the same time.
 */
#include "Splash.h"

#include <mutex>

namespace orvex::fw {

namespace {
std::mutex g_mutex;
SplashFactory g_factory;
} // namespace

SplashFactory SetSplashFactory(SplashFactory factory)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::swap(g_factory, factory);
    return factory;
}

std::unique_ptr<ISplashWindow> CreateSplashWindow(int bitmapId, const std::string& text, uint32_t textColour,
                                                  CWnd* parent)
{
    SplashFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Copied under the lock but called after it is released, so a factory may itself call
        // SetSplashFactory without a deadlock.
        factory = g_factory;
    }
    return factory ? factory(bitmapId, text, textColour, parent) : nullptr;
}

} // namespace orvex::fw
