/*
 * Rewrites Mac folder names in a text to this system's folders, each first shortened to "~" where
 * it lies under home. The places are fixed at construction, so the methods only read them.
 */
#include "KivSettingsCore/PlatformText.h"

#include "KivText/Substitution.h"

#include <utility>
#include <vector>

namespace kiv::settings {

PlatformText::PlatformText(PlatformPlaces places)
    : m_places(std::move(places))
{
}

std::string PlatformText::abbreviated(std::string_view path) const
{
    const auto& home = m_places.home;
    // The character after the prefix must be a slash: with home "/home/ann", "/home/ann/Videos"
    // becomes "~/Videos", while "/home/annex" stays whole. An empty home would otherwise match
    // every path.
    if (!home.empty() && path.starts_with(home) && (path.size() == home.size() || path[home.size()] == '/')) {
        // Appended piece by piece: prefixing a temporary makes g++ 12 at -O3
        // report a false overlap (-Wrestrict).
        std::string shown;
        shown.reserve(path.size() - home.size() + 1);
        shown += '~';
        shown += path.substr(home.size());
        return shown;
    }
    return std::string(path);
}

std::string PlatformText::videosFolder() const
{
    return m_places.videosDirectory + "/Kiv";
}

std::string PlatformText::text(std::string_view macText) const
{
    const std::vector<std::pair<std::string_view, std::string>> places {
        { "~/Library/Application Support/ai.qavo.Kiv", abbreviated(m_places.dataDirectory) },
        { "~/Movies/Kiv", abbreviated(videosFolder()) },
    };
    std::string text(macText);
    for (const auto& [mac, here] : places)
        text = text::replacingEvery(text, mac, here);
    return text;
}

} // namespace kiv::settings
