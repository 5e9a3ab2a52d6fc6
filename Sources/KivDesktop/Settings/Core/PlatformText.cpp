#include "KivSettingsCore/PlatformText.h"

#include "KivProcess/ChildProcess.h"
#include "KivText/Substitution.h"

#include <chrono>
#include <utility>
#include <vector>

namespace kiv::settings {

namespace {

constexpr std::chrono::seconds kUserDirLimit { 2 };

std::string trimmedLine(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

PlatformText::PlatformText(PlatformPlaces places)
    : m_places(std::move(places))
{
}

std::string PlatformText::abbreviated(std::string_view path) const
{
    const auto& home = m_places.home;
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

std::string PlatformText::userVideosDirectory(const std::string& home)
{
    process::SpawnOptions spawn { .program = "xdg-user-dir", .arguments = { "VIDEOS" }, .pathSearch = process::PathSearch::Yes };
    process::RunOptions run;
    run.timeout = kUserDirLimit;
    auto result = process::run(spawn, run);
    if (result && result->status.success() && !result->timedOut) {
        auto folder = trimmedLine(result->standardOutput);
        // xdg-user-dir answers the home folder itself for a folder it does not know.
        if (!folder.empty() && folder != home)
            return folder;
    }
    return home + "/Videos";
}

} // namespace kiv::settings
