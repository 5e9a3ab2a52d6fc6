#pragma once

#include "KivAppleApps/DesktopPorts.h"
#include "KivBase/MainQueue.h"

#include <chrono>

namespace kiv::appleapps {

// The Qt clipboard's plain text, reached on the GUI thread and awaited up to
// `answerLimit` from any other: long enough for a GUI thread that a busy
// machine has kept from its queue for a few seconds, as for a screen grab.
class QtClipboardPort final : public ClipboardPort {
public:
    static constexpr std::chrono::seconds answerLimit { 10 };

    explicit QtClipboardPort(MainQueue& mainQueue);

    Expected<std::optional<std::string>> readText() override;
    Expected<void> writeText(const std::string& text) override;

private:
    MainQueue& m_mainQueue;
};

} // namespace kiv::appleapps
