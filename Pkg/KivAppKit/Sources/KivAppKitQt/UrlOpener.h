#pragma once

#include "KivBase/Error.h"

#include <functional>
#include <string>
#include <string_view>

namespace kiv::appkit {

// Opens a web page in the user's browser. Only a well-formed https address
// with a host is handed on; anything else (a file, a script, a system
// settings page of another platform) is refused with the reason.
class UrlOpener {
public:
    // Hands a checked address to the desktop; its default handler unless given.
    using Launcher = std::function<Expected<void>(const std::string& url)>;

    explicit UrlOpener(Launcher launcher = openInBrowser);

    // Each answer says why nothing opened; a caller shows it where the
    // person clicked.
    [[nodiscard]] Expected<void> open(std::string_view url) const;
    // A page Kiv serves itself (its gateway's own address), which is not https.
    [[nodiscard]] Expected<void> openOwnPage(const std::string& url) const { return m_launcher(url); }
    // Whether `open` would hand the address on.
    static bool opens(std::string_view url);

    // The Mac's System Settings pages, which have no counterpart here.
    static bool opensSystemSettingsPage(std::string_view url);
    [[nodiscard]] static Expected<void> openInBrowser(const std::string& url);
    // Hands a local file or folder to the desktop's own program for it, with
    // the browser's refusal told as openInBrowser tells it.
    [[nodiscard]] static Expected<void> openLocal(const std::string& path);
    // Starts an installed app by its desktop entry (gio launch), told alike.
    [[nodiscard]] static Expected<void> launchApp(const std::string& desktopEntry);

private:
    // The address as handed on, or why it is refused.
    static Expected<std::string> check(std::string_view url);

    Launcher m_launcher;
};

} // namespace kiv::appkit
