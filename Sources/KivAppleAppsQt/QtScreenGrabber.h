#pragma once

#include "KivAppleApps/DesktopPorts.h"
#include "KivBase/MainQueue.h"

#include <chrono>

namespace kiv::appleapps {

// The screen grab on the GUI thread, for callers on any other thread.
class QtScreenGrabber final : public ScreenGrabber {
public:
    static constexpr std::chrono::seconds answerLimit { 10 };

    explicit QtScreenGrabber(MainQueue& mainQueue);

    Expected<void> grabScreen(const std::string& path) override;

private:
    MainQueue& m_mainQueue;
};

} // namespace kiv::appleapps
