/*
 * Judges a model name for an agent: whether it may be stored, what its chats would run, and why
 * they would run something else or nothing. chooseAgentModel trims the name, or takes the local
 * model in use for a blank one, and sends it down the first branch that fits: embedding, setup,
 * cloud, then local. The embedding branch refuses, the setup branch answers or refuses, and the
 * last two answer or warn. Nothing is kept between calls; what can be served comes from the
 * callbacks of ServableModels, and the branch that uses a callback decides what an unset one
 * means.
 */
#include "KivBrain/Agents/AgentModelChoice.h"

#include "KivBase/Ascii.h"
#include "KivBrain/Policy/LocalModels.h"
#include "KivBrain/Policy/ModelNames.h"
#include "KivBrain/Policy/ModelPricing.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace kiv::brain {

namespace {

using Verdict = AgentModelChoice::Verdict;

constexpr std::string_view claudePrefix = "claude";

// The refused name still comes back in `stored`, so a caller must look at the verdict before it
// writes that field anywhere.
AgentModelChoice refused(std::string model, std::string reason)
{
    return { Verdict::refused, std::move(model), {}, std::move(reason) };
}

AgentModelChoice warned(std::string model, std::string answering, std::string reason)
{
    return { Verdict::warned, std::move(model), std::move(answering), std::move(reason) };
}

// "-" and an eight-digit date, as in "claude-haiku-4-5-20251001".
constexpr std::size_t dateSuffixLength = 9;

bool isDatedCopy(std::string_view name)
{
    // The size must be above nine, so "-20251001" with no name before it does not count.
    // "claude-haiku-4-5-20251001" has 25 characters: the dash is at index 16 and the digits start
    // at 17.
    return name.size() > dateSuffixLength && name[name.size() - dateSuffixLength] == '-'
        && base::isAsciiDigits(name.substr(name.size() - dateSuffixLength + 1));
}

// The Claude models the price table knows, without their dated copies.
std::vector<std::string> knownClaudeModels()
{
    std::vector<std::string> known;
    for (const auto& [name, rates] : ModelPricing::table())
        if (name.starts_with(claudePrefix) && !isDatedCopy(name))
            known.push_back(name);
    return known;
}

AgentModelChoice cloudChoice(const std::string& model, const ServableModels& servable)
{
    if (!hasCloudChatClient(model))
        return warned(model, {}, cloudModelWithoutClient(model));
    // An unpriced name and a missing key are gathered here, so that one warning can give both
    // reasons.
    std::vector<std::string> reasons;
    if (!ModelPricing::rates(model))
        reasons.push_back(fmt::format("{} is not a Claude model Kiv knows ({}): if Anthropic has no model of that name, its chats fail with "
                                      "Anthropic's own error; pick one of those in the model menu instead",
            model, fmt::join(knownClaudeModels(), ", ")));
    // An unset callback counts as a key being there, so a check by name alone does not warn about
    // keys.
    const bool keyed = !servable.hasCloudKey || servable.hasCloudKey();
    if (!keyed)
        reasons.push_back(fmt::format("{} needs an Anthropic API key and none is set: its chats fail until you paste one in Models \u2192 "
                                      "Cloud API Keys (or set ANTHROPIC_API_KEY)",
            model));
    if (reasons.empty())
        return { Verdict::answers, model, model, {} };
    // With a key, an unpriced name is still given as the answering model; without one, nothing
    // answers.
    return warned(model, keyed ? model : std::string(), fmt::format("{}", fmt::join(reasons, "; ")));
}

AgentModelChoice setupModelChoice(const std::string& model, const ServableModels& servable)
{
    // Unlike the key check, an unset callback means no here: the setup model is refused unless the
    // callback says it runs.
    if (servable.setupModelRuns && servable.setupModelRuns())
        return { Verdict::answers, model, model, {} };
    return refused(model,
        fmt::format("{}, the small setup model, cannot run here: it runs only in the desktop, with its model file and llama.cpp's "
                    "llama-completion installed (in the folder KIV_SETUP_BRAIN_BIN_DIR names); pick an Ollama model instead",
            model));
}

AgentModelChoice localChoice(const std::string& model, const ServableModels& servable)
{
    auto installed = servable.installed ? servable.installed() : std::nullopt;
    // A server that cannot be asked now may have the model: nothing to say.
    if (!installed || std::ranges::find(*installed, model) != installed->end())
        return { Verdict::answers, model, model, {} };
    auto standIn = resolveLocalModel(model, *installed, servable.activeLocalModel ? servable.activeLocalModel() : std::string());
    const std::string runs = standIn ? "the next chat runs " + standIn->model + " instead" : "no local chat model is installed";
    return warned(model, standIn ? standIn->model : std::string(),
        fmt::format("the local model {} is not installed: {}; install it with: ollama pull {}", model, runs, model));
}

} // namespace

bool isNoModel(const std::optional<std::string>& requested)
{
    return !requested || text::trimmedWhitespace(*requested).empty();
}

AgentModelChoice chooseAgentModel(const std::optional<std::string>& requested, const ServableModels& servable)
{
    if (isNoModel(requested)) {
        const std::string inUse = servable.localModelInUse ? servable.localModelInUse() : std::string();
        if (inUse.empty())
            return refused({}, "no local model is in use to start the agent on; name one in its Preferred Model, for example llama3.2:3b");
        // The model in use goes through the same branches, so an embedding model in use is refused
        // too.
        return chooseAgentModel(inUse, servable);
    }
    const std::string model(text::trimmedWhitespace(*requested));
    if (isEmbeddingModelName(model))
        return refused(model,
            fmt::format("{} is an embedding model: it turns text into vectors for the memory and cannot chat; pick a chat model "
                        "in the agent's Preferred Model (the Models app lists the ones installed)",
                model));
    if (model == setupModelID)
        return setupModelChoice(model, servable);
    if (isCloudModelName(model))
        return cloudChoice(model, servable);
    return localChoice(model, servable);
}

} // namespace kiv::brain
