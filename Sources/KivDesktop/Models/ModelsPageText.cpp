/*
 * Turns installer state and server model names into the text the Models page shows. These are pure
 * functions of their arguments, so the page model calls them again whenever a property is read.
 */
#include "KivModels/ModelsPageText.h"

#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::models {

using Phase = onboarding::OllamaInstaller::Phase;

std::vector<std::string> chatModelNames(const std::vector<std::string>& listed)
{
    std::vector<std::string> names;
    for (const auto& name : listed)
        if (name.find("embed") == std::string::npos)
            names.push_back(name);
    return names;
}

std::string shownModelName(std::string_view name)
{
    return text::characterPrefix(name, kMaxShownNameCharacters);
}

InstallerLine installerLine(const onboarding::OllamaInstaller::InstallState& state)
{
    switch (state.phase) {
    case Phase::downloading:
        // Progress is a fraction and the cast drops decimals: 0.425 shows as 42%, and 100% appears
        // only once the fraction reaches 1.
        return { InstallerLine::Kind::progress, fmt::format("Downloading Ollama — {}%", static_cast<long long>(state.progress * 100)) };
    case Phase::failed:
        return { InstallerLine::Kind::failure, "Couldn't auto-install: " + state.failure };
    case Phase::unzipping:
        return { InstallerLine::Kind::status, "Unpacking…" };
    case Phase::launching:
        return { InstallerLine::Kind::status, "Launching Ollama…" };
    case Phase::waitingForDaemon:
        return { InstallerLine::Kind::status, "Waiting for the daemon to start…" };
    // These phases have nothing to report, so they fall through to the button with empty text.
    case Phase::checking:
    case Phase::alreadyInstalled:
    case Phase::ready:
        break;
    }
    return { InstallerLine::Kind::button, {} };
}

std::string ollamaDownloadURL(std::string_view webHost)
{
    return fmt::format("https://{}/download", webHost);
}

} // namespace kiv::models
