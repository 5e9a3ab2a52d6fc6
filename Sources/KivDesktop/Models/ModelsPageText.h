#pragma once

#include "KivOnboarding/OllamaInstaller.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv::models {

inline constexpr std::string_view kEmptyInstalledHint = "No models installed yet. Pick one below to pull.";
inline constexpr std::size_t kMaxShownNameCharacters = 200;

// The installed section's names: every listed name without "embed" in it,
// compared in its own letter case, in the server's order.
std::vector<std::string> chatModelNames(const std::vector<std::string>& listed);

// A server's model name as a row shows it: plain text, cut to 200 characters.
std::string shownModelName(std::string_view name);

// What the Ollama offer card shows under its text for the installer's phase.
struct InstallerLine {
    enum class Kind { button, progress, failure, status };
    Kind kind { Kind::button };
    std::string text {};
};
InstallerLine installerLine(const onboarding::OllamaInstaller::InstallState& state);

// Ollama's download page on `webHost`, which both of the offer's links open.
std::string ollamaDownloadURL(std::string_view webHost);

} // namespace kiv::models
