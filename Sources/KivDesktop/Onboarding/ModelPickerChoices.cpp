/*
 * Derives the picker's cards, installed names and button texts from plain values, with no state of
 * its own. The fixed table is the one source of options: downloadOptions filters it by memory, and
 * footerLabel looks the chosen id up in the list its caller passes.
 */
#include "KivOnboarding/ModelPickerChoices.h"

#include "KivText/Text.h"

#include <algorithm>
#include <array>

namespace kiv::onboarding {

namespace {

// Order matters: downloadOptions keeps it, and the step model preselects the first entry that
// fits.
constexpr std::array<ModelOption, 7> kOptions { {
    { "qwen2.5:32b", "Qwen 2.5 (32B)", "Tool-ready", "Vello's recommended default. Tools work cleanly. Needs ~32GB RAM.", "~20 GB", true, 32 },
    { "gemma4:26b", "Gemma 4 (26B)", "The makers' daily driver", "Smartest local model for chat. Tool calls can be flaky. Needs ~32GB RAM.",
        "~18 GB", false, 32 },
    { "mistral-small:24b", "Mistral Small (24B)", "Balanced alternate", "Apache 2.0. Strong general reasoning. Good second model.", "~14 GB",
        false, 24 },
    { "qwen2.5:14b", "Qwen 2.5 (14B)", "Lighter weight", "Tools work cleanly, fits 16 GB of memory comfortably.", "~9 GB", false, 16 },
    { "deepseek-r1:14b", "DeepSeek R1 (14B)", "Deep thinking", "Slower, smarter on hard problems. Optional second model.", "~9 GB", false, 16 },
    { "qwen2.5:7b", "Qwen 2.5 (7B)", "Snug fit", "Tools work cleanly. Fits 8-16 GB of memory comfortably.", "~4.5 GB", false, 8 },
    { "qwen2.5:3b", "Qwen 2.5 (3B)", "Featherweight", "Smallest tool-capable model. For older computers / tight RAM.", "~2 GB", false, 8 },
} };

} // namespace

std::span<const ModelOption> ModelPickerChoices::allDownloadOptions()
{
    return kOptions;
}

std::vector<ModelOption> ModelPickerChoices::downloadOptions(int ramGB)
{
    std::vector<ModelOption> fitting;
    // The bound is inclusive: 16 keeps the two 14B models, the 7B and the 3B, while 15 keeps only
    // the last two.
    std::ranges::copy_if(kOptions, std::back_inserter(fitting), [ramGB](const ModelOption& option) { return option.minRAMGB <= ramGB; });
    return fitting;
}

std::vector<std::string> ModelPickerChoices::alreadyInstalled(const std::vector<std::string>& listed)
{
    std::vector<std::string> chat;
    // The whole name is searched before it is cut, so "embed" beyond the 200th character still
    // excludes it.
    for (const auto& name : listed)
        if (name.find("embed") == std::string::npos)
            chat.push_back(text::characterPrefix(name, kMaxNameCharacters));
    std::ranges::sort(chat);
    return chat;
}

std::string ModelPickerChoices::footerLabel(const std::vector<std::string>& installed, const std::vector<ModelOption>& options,
    std::string_view selectedID)
{
    if (!installed.empty())
        return "Continue";
    // The search compares ids, not display names; without a match the name stays empty instead of
    // reading past the end.
    auto chosen = std::ranges::find(options, selectedID, &ModelOption::id);
    std::string_view name = chosen != options.end() ? chosen->displayName : std::string_view();
    return "Install " + std::string(name) + " & continue";
}

std::string ModelPickerChoices::pullStatusText(std::string_view status)
{
    if (status.empty())
        return "Downloading…";
    // Cut first, so only the part that is shown gets capitalised.
    return text::capitalizedWords(text::characterPrefix(status, kMaxStatusCharacters));
}

} // namespace kiv::onboarding
