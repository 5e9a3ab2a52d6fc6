#pragma once

#include "KivBase/Error.h"
#include "KivBase/HookSlot.h"

#include <memory>
#include <optional>
#include <string>

namespace kiv::appleapps {

// The system clipboard's plain text, as the desktop reaches it.
class ClipboardPort {
public:
    virtual ~ClipboardPort() = default;
    // Nothing when the clipboard holds no text.
    virtual Expected<std::optional<std::string>> readText() = 0;
    // Replaces every previous item with the text.
    virtual Expected<void> writeText(const std::string& text) = 0;
};

// One notification banner; an empty subtitle or body is left out.
struct Banner {
    std::string title;
    std::string subtitle;
    std::string body;
};

// The desktop's notification service.
class Notifier {
public:
    enum class Outcome {
        posted,
        // No service to show banners: the user never sees one.
        notPermitted,
    };
    virtual ~Notifier() = default;
    // An error when the service refused the banner.
    virtual Expected<Outcome> post(const Banner& banner) = 0;
};

// A picture of the whole screen, written by the desktop.
class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;
    // Writes the screen as a PNG file at `path`.
    virtual Expected<void> grabScreen(const std::string& path) = 0;
};

// What only a desktop with a window can do for the Mac app tools: empty in a
// brain without one, filled by the desktop at start-up.
struct DesktopPorts {
    base::HookSlot<std::shared_ptr<ClipboardPort>> clipboard;
    base::HookSlot<std::shared_ptr<Notifier>> notifier;
    base::HookSlot<std::shared_ptr<ScreenGrabber>> screen;
};

} // namespace kiv::appleapps
