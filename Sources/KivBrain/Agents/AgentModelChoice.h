#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// What this brain can serve when an agent's model is chosen, asked anew at
// each choice.
struct ServableModels {
    // The local server's models; nothing when it cannot be asked.
    std::function<std::optional<std::vector<std::string>>()> installed;
    // The local model the set-up runs now: an agent without a model of its
    // own starts on it.
    std::function<std::string()> localModelInUse;
    // The local model the person made active (the Models app's "Use"): it
    // stands in for a local model that is not installed, as in a turn.
    std::function<std::string()> activeLocalModel;
    // Whether an Anthropic key is stored or set in the environment.
    std::function<bool()> hasCloudKey;
    // Whether the small setup model and the programs that run it are here.
    std::function<bool()> setupModelRuns;
};

// The model an agent is given: what its file holds, what its chats run and
// why they run another model or none.
struct AgentModelChoice {
    enum class Verdict {
        answers, // the stored model answers
        warned, // stored, but another model answers, or none until the reason is mended
        refused, // not stored: no client here can chat with it
    };

    Verdict verdict { Verdict::answers };
    std::string stored;
    // Empty when no model can answer.
    std::string answering;
    // Why, for a warned or refused choice.
    std::string reason;
};

// Every road that makes or changes an agent passes its model through here.
// `requested` is the model as sent; nothing (absent or null) and a blank
// name give the local model in use.
AgentModelChoice chooseAgentModel(const std::optional<std::string>& requested, const ServableModels& servable);

// Whether a model name is one a person left empty: absent, or blank.
bool isNoModel(const std::optional<std::string>& requested);

} // namespace kiv::brain
