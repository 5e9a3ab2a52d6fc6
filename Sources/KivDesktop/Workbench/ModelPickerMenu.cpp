/*
 * Turns a model name into the picker's short label and its tooltip, and the cloud, bundled and
 * local models into the sections of its menu. The code keeps no state: modelMenu() works from the
 * inputs of one call, so a change of keys, installed models or selection shows only when the menu
 * is built again. An item's text may be cut for display, while its model field keeps the whole id
 * for the pick.
 */
#include "KivDesktop/Workbench/ModelPickerMenu.h"

#include "KivBrain/DesktopModeBridge.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBrain/Policy/ModelNames.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>

namespace kiv::desktop {

namespace {

constexpr std::size_t kShortNameLength = 12;
constexpr std::size_t kModelIDTextLength = 80;
constexpr std::string_view kDefaultModel = "sonnet";

// Earlier tokens win: "codellama-qwen" is a llama.
constexpr std::array<std::string_view, 14> kFamilyTokens { "sonnet", "opus", "haiku", "gpt-oss", "gpt-4o", "grok", "gemini", "deepseek",
    "gemma", "llama", "qwen", "mistral", "mixtral", "phi" };

} // namespace

std::string shortModelName(std::string_view name)
{
    auto lower = text::lowercased(name);
    if (lower == brain::DesktopModeBridge::setupBrainModelID)
        return "e2b";
    if (lower.empty())
        return std::string(kDefaultModel);
    // The family is looked for before the colon, so "llama3.2:3b" gives "llama", while
    // "starcoder2:3b" matches no token and goes on to the split.
    for (auto token : kFamilyTokens)
        if (lower.contains(token))
            return std::string(token);
    if (lower.contains(':')) {
        std::string_view rest(lower);
        while (!rest.empty()) {
            // Empty pieces before a leading colon are skipped: ":abc:7b" gives "abc". A name of
            // nothing but colons uses up the view and is returned whole below.
            auto colon = rest.find(':');
            auto piece = rest.substr(0, colon);
            if (!piece.empty())
                return std::string(piece);
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
        return lower;
    }
    return text::characterPrefix(lower, kShortNameLength);
}

std::string modelIDText(std::string_view id)
{
    return text::characterPrefix(text::validUtf8(id), kModelIDTextLength);
}

std::string keyNeededNote(std::string_view provider)
{
    // X counts as a vowel because the letter's name starts with one. The empty test must come
    // first, since front() of an empty view is undefined.
    const bool vowelSound = !provider.empty() && std::string_view("AEIOUaeiouXx").contains(provider.front());
    return fmt::format("needs {} {} key: Models \u2192 Cloud API Keys", vowelSound ? "an" : "a", provider);
}

std::vector<ModelMenuSection> modelMenu(const ModelMenuInputs& inputs)
{
    // The map's key order gives the sections their provider order; within a provider the models
    // keep the order of the input.
    std::map<std::string, std::vector<ModelMenuItem>> byProvider;
    for (const auto& model : inputs.cloud) {
        // Skipped before byProvider is touched, so a provider without a usable model gets no empty
        // section.
        if (!brain::hasCloudChatClient(model.id))
            continue;
        const bool keyed = inputs.keyedProviders.contains(model.provider);
        byProvider[model.provider].push_back({ .text = model.displayName,
            .checked = model.id == inputs.current,
            .pick = ModelPick::cloud,
            .model = model.id,
            .enabled = keyed,
            .note = keyed ? std::string() : keyNeededNote(model.provider) });
    }
    std::vector<ModelMenuSection> sections;
    for (auto& [provider, items] : byProvider)
        sections.push_back({ .title = provider, .local = false, .items = std::move(items) });

    if (inputs.bundledInstalled) {
        const std::string setupModel(brain::DesktopModeBridge::setupBrainModelID);
        sections.push_back({ .title = "Local (Bundled)",
            .local = true,
            .items = { { .text = std::string(kBundledModelItem),
                .checked = inputs.current == setupModel,
                .pick = ModelPick::bundled,
                .model = setupModel } } });
    }

    ModelMenuSection ollama { .title = "Local (Ollama)", .local = true, .items = {} };
    for (const auto& name : inputs.localModels) {
        // The tick compares the whole name, not the cut text, so two long names that look alike in
        // the menu are still told apart.
        if (!brain::OllamaManager::isEmbeddingModel(name))
            ollama.items.push_back({ .text = modelIDText(name), .checked = name == inputs.current, .pick = ModelPick::local, .model = name });
    }
    // The server runs but holds only embedding models: waking it again would not help.
    if (ollama.items.empty() && !inputs.localModels.empty())
        ollama.items.push_back(
            { .text = std::string(kNoLocalChatModelItem), .checked = false, .pick = ModelPick::local, .model = {}, .enabled = false, .note = {} });
    // Reached with an empty list only when localModels is empty too, as the step above has
    // otherwise added its item. The fallbacks exclude each other this way, so their order decides
    // which one shows.
    if (ollama.items.empty() && inputs.notOllama)
        ollama.items.push_back(
            { .text = std::string(kNotOllamaItem), .checked = false, .pick = ModelPick::local, .model = {}, .enabled = false, .note = *inputs.notOllama });
    if (ollama.items.empty())
        ollama.items.push_back({ .text = inputs.wakeAttempted ? "Retry Ollama…" : "Start Ollama…", .checked = false, .pick = ModelPick::wakeOllama, .model = {} });
    // Added in every case and never empty, so the menu has at least one section with one item.
    sections.push_back(std::move(ollama));
    return sections;
}

std::string modelPickerHelp(std::string_view current)
{
    return "Active model — " + (current.empty() ? std::string(kDefaultModel) : modelIDText(current)) + ". Click to switch (cloud + local).";
}

} // namespace kiv::desktop
