#pragma once

#include "KivAutonomy/Research/ToolCallEvent.h"
#include "KivBase/Error.h"
#include "KivBase/Time.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::autonomy::research {

enum class ToolProposalStatus { pending, approved, rejected };

// "pending", "approved", "rejected".
std::string_view toolProposalStatusText(ToolProposalStatus status);

// One proposed combined tool.
struct ToolProposal {
    // A random UUID, upper-case.
    std::string id;
    // Snake case as the model is asked for it; not checked.
    std::string suggestedName;
    std::string description;
    std::vector<std::string> toolChain;
    // How often the chain was seen; 0 when an agent filed it.
    std::int64_t repetitions { 0 };
    std::string promptText;
    time::TimePoint proposedAt {};
    ToolProposalStatus status { ToolProposalStatus::pending };

    friend bool operator==(const ToolProposal&, const ToolProposal&) = default;
};

// Every value comes from the creator.
struct ToolForgeConfiguration {
    int minRepetitions { 0 };
    double patternWindowSeconds { 0 };
    int traceFetchLimit { 0 };
    // A pause longer than this between two calls starts a new session.
    double sessionGapSeconds { 0 };
    int minChainLength { 0 };
    int maxChainLength { 0 };
    int maxProposals { 0 };
    int topPatternsPerCycle { 0 };
    int minTraceEvents { 0 };
    // Relative to the data folder.
    std::string persistFileName;
    std::string skillsDirectory;
};

struct DetectedPattern {
    std::vector<std::string> tools;
    std::int64_t count { 0 };

    friend bool operator==(const DetectedPattern&, const DetectedPattern&) = default;
};

struct ParsedProposal {
    std::string name;
    std::string description;
    std::string promptText;

    friend bool operator==(const ParsedProposal&, const ParsedProposal&) = default;
};

enum class ForgeLogLevel { info, warn, error };

// The forge's collaborators; any may be left empty.
struct ToolForgeCallbacks {
    // The recorded calls since a moment, at most a number of them.
    std::function<std::vector<ToolCallEvent>(time::TimePoint since, int limit)> traceReader;
    // The model's reply to a prompt, or nothing.
    std::function<std::optional<std::string>(const std::string& prompt)> llm;
    std::function<void(const std::string& event, const std::map<std::string, std::string>& payload)> publish;
    std::function<void()> rescanSkills;
};

using ForgeLog = std::function<void(ForgeLogLevel level, std::string_view message)>;

// Watches an agent's tool calls for multi-step sequences that recur, asks a
// language model to turn each new one into a proposal for one combined
// tool, keeps the proposals in a JSON file for review, and writes an
// approved one as a skill folder (skill.json and prompt.md). The skill's
// instructions come from a model and are untrusted: approval belongs to a
// caller that has shown them to the user. The callbacks run with the lock
// released, so other operations may interleave with them.
class ToolForge {
public:
    using Now = std::function<time::TimePoint()>;
    static constexpr std::string_view kSignatureSeparator = "→";

    ToolForge(ToolForgeConfiguration configuration, const std::string& dataDirectory, ToolForgeCallbacks callbacks, ForgeLog log,
        Now now = time::Clock::now);
    ToolForge(const ToolForge&) = delete;
    ToolForge& operator=(const ToolForge&) = delete;

    const std::string& persistPath() const { return m_persistPath; }

    // Each callback given replaces the stored one; an empty one leaves it.
    void bind(ToolForgeCallbacks callbacks);
    // Loads the proposals file. One that does not decode is set aside as
    // "<name>.corrupt-<UTC stamp>", and the state stays as it was.
    void restore();
    void detectPatterns();
    std::vector<ToolProposal> pendingProposals() const;
    std::vector<ToolProposal> allProposals() const;
    // Whether the skill was written and the proposal marked approved.
    bool approve(const std::string& proposalID);
    void reject(const std::string& proposalID);
    void dismiss(const std::string& proposalID);
    std::string agentPropose(const std::string& name, const std::string& description, const std::vector<std::string>& toolChain,
        const std::string& promptText);

    static std::vector<std::vector<ToolCallEvent>> groupIntoSessions(std::vector<ToolCallEvent> events, double gapSeconds);
    static std::vector<DetectedPattern> findRepeatedSubsequences(
        const std::vector<std::vector<std::string>>& sequences, int minLength, int maxLength, int minCount, int topN);
    static std::optional<ParsedProposal> parseProposalJSON(std::string_view text);
    static std::string sanitizeSkillPrompt(std::string_view text);
    static std::string signature(const std::vector<std::string>& tools);
    static std::string proposalPrompt(const DetectedPattern& pattern);
    // "Summarize_Daily Email!" gives "summarize-dailyemail" and "Summarize Daily Email!".
    static std::string skillID(std::string_view suggestedName);
    static std::string skillTitle(std::string_view suggestedName);
    static std::string skillManifest(const ToolProposal& proposal);
    static std::string skillInstructions(const ToolProposal& proposal);

private:
    std::optional<ToolProposal> buildProposal(const DetectedPattern& pattern, const ToolForgeCallbacks& callbacks) const;
    void saveLocked() const;
    Expected<void> writeSkill(const std::string& id, const ToolProposal& proposal) const;
    ToolForgeCallbacks callbacks() const;
    void log(ForgeLogLevel level, std::string_view message) const;

    const ToolForgeConfiguration m_configuration;
    const std::string m_persistPath;
    const ForgeLog m_log;
    const Now m_now;
    mutable std::mutex m_mutex;
    ToolForgeCallbacks m_callbacks;
    std::vector<ToolProposal> m_proposals;
    std::set<std::string> m_proposedSignatures;
};

} // namespace kiv::autonomy::research
