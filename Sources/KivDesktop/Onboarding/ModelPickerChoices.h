#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::onboarding {

// One model the picker offers to pull: its Ollama tag, what the card says
// and the least memory, in whole GiB, it is offered on.
struct ModelOption {
    std::string_view id;
    std::string_view displayName;
    std::string_view tagline;
    std::string_view description;
    std::string_view size;
    bool recommended;
    int minRAMGB;
};

// What the picker shows, derived from the machine's memory, the names the
// server lists and the card the user chose.
class ModelPickerChoices {
public:
    // Names and status texts come from the local model server: shown as
    // plain text, and no longer than this.
    static constexpr std::size_t kMaxNameCharacters = 200;
    static constexpr std::size_t kMaxStatusCharacters = 120;

    // The seven options, largest first.
    static std::span<const ModelOption> allDownloadOptions();
    // Those that fit `ramGB`, in table order; none below 8 GiB.
    static std::vector<ModelOption> downloadOptions(int ramGB);
    // The listed names without those holding "embed" (in that letter case),
    // sorted byte by byte.
    static std::vector<std::string> alreadyInstalled(const std::vector<std::string>& listed);
    // "Continue" while chat models are installed, else "Install <name> & continue"
    // for the chosen option (no name when none matches).
    static std::string footerLabel(const std::vector<std::string>& installed, const std::vector<ModelOption>& options,
        std::string_view selectedID);
    // A pull's status with every word capitalised, "Downloading…" when empty.
    static std::string pullStatusText(std::string_view status);
};

} // namespace kiv::onboarding
