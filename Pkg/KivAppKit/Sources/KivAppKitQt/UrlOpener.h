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

    Expected<void> open(std::string_view url) const;
    // A page Kiv serves itself (its gateway's own address), which is not https.
    Expected<void> openOwnPage(const std::string& url) const { return m_launcher(url); }
    // Whether `open` would hand the address on.
    static bool opens(std::string_view url);

    // The Mac's System Settings pages, which have no counterpart here.
    static bool opensSystemSettingsPage(std::string_view url);
    static Expected<void> openInBrowser(const std::string& url);

private:
    // The address as handed on, or why it is refused.
    static Expected<std::string> check(std::string_view url);

    Launcher m_launcher;
};

} // namespace kiv::appkit
