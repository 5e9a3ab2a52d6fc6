#pragma once

#include "KivDesktop/Hosts/LLMCatalog.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::desktop {

// The few lower-case letters the bar's model picker shows for a model name:
// the setup model's id gives "e2b", nothing gives "sonnet", a known family
// gives its name, else the part before the first colon or the first 12
// characters.
std::string shortModelName(std::string_view name);

// A model id as a menu or tooltip shows it: plain text, at most 80 characters.
std::string modelIDText(std::string_view id);

enum class ModelPick { cloud, bundled, local, wakeOllama };

struct ModelMenuItem {
    std::string text;
    bool checked { false };
    ModelPick pick { ModelPick::cloud };
    // The model id the pick stores; empty for the wake item.
    std::string model;
    // A model that cannot answer yet is shown, greyed, with what it lacks.
    bool enabled { true };
    std::string note {};

    friend bool operator==(const ModelMenuItem&, const ModelMenuItem&) = default;
};

struct ModelMenuSection {
    std::string title;
    // Local sections follow the cloud ones after a divider.
    bool local { false };
    std::vector<ModelMenuItem> items;

    friend bool operator==(const ModelMenuSection&, const ModelMenuSection&) = default;
};

struct ModelMenuInputs {
    // The selected agent's preferred model; empty when none is selected.
    std::string current;
    std::vector<CloudModel> cloud;
    // The providers a key is stored or set for, as `CloudModel::provider` names them.
    std::set<std::string> keyedProviders;
    std::vector<std::string> localModels;
    bool wakeAttempted { false };
    bool bundledInstalled { false };
    // What answers at the local server's address in Ollama's place, in the
    // sentence that names it; starting Ollama there would not help.
    std::optional<std::string> notOllama {};
};

inline constexpr std::string_view kNotOllamaItem = "Something else answers at Ollama's address";
inline constexpr std::string_view kNoLocalChatModelItem = "No chat model installed: ollama pull <model>";
inline constexpr std::string_view kBundledModelItem = "Gemma 4 E2B — Vee's brain · works offline";

// "needs an Anthropic key: Models → Cloud API Keys"
std::string keyNeededNote(std::string_view provider);

// Cloud sections by provider in string order, only of the models this build
// has a chat client for, each greyed with `keyNeededNote` while its provider
// has no key; then "Local (Bundled)" while the setup model is installed; then
// "Local (Ollama)" with its chat models (no embedding model) or the item
// that starts the server.
std::vector<ModelMenuSection> modelMenu(const ModelMenuInputs& inputs);

// "Active model — <id>. Click to switch (cloud + local)."
std::string modelPickerHelp(std::string_view current);

} // namespace kiv::desktop
