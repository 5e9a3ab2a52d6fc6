/*
 * Picks an installed local model when a request leaves the choice open or names one that is
 * missing. Both functions walk a fixed preference list against the installed names and end with
 * the first installed name that isn't an embedding model. The order within each list decides, not
 * the order of installation.
 */
#include "KivBrain/Policy/LocalModels.h"

#include "KivBase/Ascii.h"
#include "KivText/Text.h"

#include <algorithm>
#include <array>

namespace kiv::brain {

namespace {

// Earlier entries win. With "gemma4:e4b" and "gemma4:26b" both installed, this list gives
// "gemma4:e4b", while the fallback list below gives "gemma4:26b".
constexpr std::array<std::string_view, 9> fastVoiceModels { "gemma4:e4b", "qwen2.5:7b", "qwen2.5:3b", "llama3.2:3b",
    "gemma3:4b", "qwen2.5:14b", "gemma4:latest", "mistral-small:24b", "gemma4:26b" };
constexpr std::array<std::string_view, 11> localFallbackModels { "gemma4:26b", "gemma4:e4b", "gemma4:latest", "qwen2.5:7b",
    "qwen2.5:14b", "qwen2.5:3b", "mistral-small:24b", "qwen2.5:32b", "gpt-oss:20b", "llama3.3:70b", "deepseek-r1:70b" };

bool contains(const std::vector<std::string>& names, std::string_view name)
{
    // Exact, case-sensitive comparison, tag included: "qwen2.5:7b" does not match "qwen2.5".
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<std::string> firstChatModel(const std::vector<std::string>& installed)
{
    auto found = std::find_if(installed.begin(), installed.end(), [](const std::string& name) { return !isEmbeddingModelName(name); });
    if (found == installed.end())
        return std::nullopt;
    return *found;
}

} // namespace

std::optional<std::string> fastIOSVoiceModel(const std::vector<std::string>& installed)
{
    for (auto candidate : fastVoiceModels) {
        if (contains(installed, candidate))
            return std::string(candidate);
    }
    return firstChatModel(installed);
}

std::optional<LocalModelChoice> resolveLocalModel(std::string_view desired, const std::vector<std::string>& installed, std::string_view active)
{
    auto wanted = text::trimmedWhitespace(desired);
    if (installed.empty())
        return std::nullopt;
    // An explicit wish is honoured without the embedding-name test that the active model has to
    // pass below.
    if (!wanted.empty() && contains(installed, wanted))
        return LocalModelChoice { wanted, false };
    auto chosen = text::trimmedWhitespace(active);
    if (!chosen.empty() && !isEmbeddingModelName(chosen) && contains(installed, chosen))
        return LocalModelChoice { std::string(chosen), true };
    // Reached when neither the wanted nor the active model can be used; from here on the result is
    // marked as a fallback.
    for (auto candidate : localFallbackModels) {
        if (contains(installed, candidate))
            return LocalModelChoice { std::string(candidate), true };
    }
    if (auto chat = firstChatModel(installed))
        return LocalModelChoice { *chat, true };
    // Models are installed, but each has an embedding name.
    return std::nullopt;
}

} // namespace kiv::brain
