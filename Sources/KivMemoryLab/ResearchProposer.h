#pragma once

#include "KivBase/Error.h"
#include "KivMemoryLab/LocalOllamaClient.h"
#include "KivMemoryLab/ResearchSession.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memorylab {

// The next knob setting a local model suggests, range-checked.
struct ResearchProposal {
    SandboxKnobs knobs;
    std::string rationale;
    std::string label;

    friend bool operator==(const ResearchProposal&, const ResearchProposal&) = default;
};

// Turns a session's measurements into a prompt, asks the model for the next
// setting and reads its reply. A reply is refused, with the reason, when it
// holds no JSON object, names a key the proposal does not know, puts a knob
// outside its range (never clamped), or repeats a setting already scored.
struct ResearchProposer {
    static constexpr int kHistoryWindow = 8;
    static const std::string& systemPrompt();

    static std::string buildPrompt(const std::optional<ResearchHistoryEntry>& baseline, const std::vector<ResearchHistoryEntry>& history,
        int window);
    static Expected<ResearchProposal> parse(std::string_view reply);
    // The proposal unless its knobs equal the baseline's or a history entry's.
    static Expected<ResearchProposal> unlessTried(ResearchProposal proposal, const ResearchSession& session);

    // The whole sequence for a session: prompt, model call (num_ctx 8192,
    // temperature 0.4), reading and the check against what was tried.
    static Expected<ResearchProposal> propose(const LocalOllamaClient& client, const ResearchSession& session,
        const std::shared_ptr<http::CancellationToken>& cancellation = {});
};

} // namespace kiv::memorylab
