#pragma once

#include "KivBase/Error.h"
#include "KivBrain/Models/AnthropicClient.h"
#include "KivBrain/Models/ImmunePublisher.h"
#include "KivBrain/Tools/ToolDispatcher.h"
#include "KivBrain/Tools/ToolLoop.h"
#include "KivBrain/WireFormats/AnthropicTypes.h"

#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// Answers one chat turn with the cloud model while it calls tools: each hop
// is one streamed model call; the server-side tools it asks for run through
// the dispatcher and their results go back as the next hop's input. Holds no
// state between runs, so one value may serve any number of runs at once.
struct BrainToolLoop {
    static constexpr std::string_view cancelledMessage = "tool loop cancelled";

    const AnthropicClient& client;
    const ToolDispatcher& dispatcher;
    int maxHops; // the most model calls one run makes; 0 or less makes none
    ImmunePublisher immunePublisher {};

    // `tools` are offered on every hop, client tools included; a tool the
    // model asks for that is not among them never runs. Fails only when a
    // model call's stream fails (its error unchanged) or when `stop` was
    // requested before a hop; errors the provider reports inside the stream
    // go to `onError` and end the run normally.
    Expected<BrainToolLoopUsage> run(const std::string& model, const std::optional<std::string>& system,
        std::vector<AnthropicBlockMessage> messages, const std::vector<AnthropicTool>& tools,
        const AnthropicToolChoice& firstHopToolChoice, const std::set<std::string>& clientToolNames,
        const BrainToolLoopHandlers& handlers, std::stop_token stop = {}) const;
};

} // namespace kiv::brain
