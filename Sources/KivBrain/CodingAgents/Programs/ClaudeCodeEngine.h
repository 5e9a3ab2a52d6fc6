#pragma once

#include "KivBase/DebugTrace.h"
#include "KivBrain/CodingAgents/Programs/AgentProcessRunner.h"
#include "KivBrain/CodingAgents/Programs/CodingAgentTool.h"
#include "KivBrain/CodingAgents/Programs/ZuraziruLauncher.h"
#include "KivBrain/CodingAgents/Queue/HarnessOutcome.h"
#include "KivUserDefaults/UserDefaults.h"

#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kiv::brain {

class BrainLog;

// One request to the engine. The "zuraziru" tool passes the first four; the
// in-process harness worker passes them all.
struct ClaudeCodeRunRequest {
    std::string prompt {};
    std::optional<std::string> workingDirectory {};
    bool continueSession { true };
    int timeoutSeconds { 0 };
    bool skipPermissions { false };
    std::optional<std::string> mcpConfigPath {};
    // The forge's notices of what claude thinks and writes, read from its
    // stream-json lines.
    bool richStream { false };
    // Settings file of the agent's own; claude gets "--settings <file>".
    std::optional<std::string> settingsPath {};
    AgentLineHandler streamHandler {};
    AgentPidHandler pidHandler {};
};

// Runs the selected outside coding agent on one task inside an allowed
// folder, with the persona pin, and returns its outcome: the answer, or the
// failure with its cause and next step (every refusal is one too). claude is
// always asked for its stream-json lines, so a run that stops before its
// result line is told from one that finished. Runs share nothing, so several
// may run at once.
class ClaudeCodeEngine final : public CodingAgentEngine {
public:
    static constexpr std::string_view commandPathKey = "kiv.harness.commandPath";
    static constexpr std::size_t maxResultCharacters = 8000;
    static constexpr std::size_t resultHeadCharacters = 4000;
    static constexpr std::size_t resultTailCharacters = 3500;
    static constexpr std::size_t maxErrorCharacters = 2000;
    static constexpr int minimumTimeoutSeconds = 30;
    static constexpr std::string_view truncationMarker = "\n\n[... output truncated ...]\n\n";
    // The failure when no agent executable is found.
    static constexpr std::string_view notConfiguredCause = "Zuraziru is not configured.";
    static constexpr std::string_view notConfiguredNextStep
        = "Set the binary path in Settings → Zuraziru. Until then, creation requests are handled by the local model.";
    static HarnessOutcome notConfigured();

    struct Services {
        std::shared_ptr<ZuraziruLauncher> launcher;
        std::shared_ptr<ZuraziruNodeProbe> nodeProbe;
        defaults::UserDefaults settings;
        BrainLog& log;
        immune::ImmuneBus* immuneBus { nullptr };
        // "kiv.forge.thinking" and "kiv.forge.fileWrote", delivered later on the main thread.
        ForgeNoticeSink mainThreadNotices;
        // "kiv.forge.failed", delivered at once.
        ForgeNoticeSink immediateNotices;
        base::DebugTrace trace;
        std::string homeDirectory;
        // What the agent's environment is made from (the allow-list is applied here).
        std::map<std::string, std::string> processEnvironment;
        AgentProcessRunner::Options runner;
    };

    explicit ClaudeCodeEngine(Services services);

    HarnessOutcome run(const ClaudeCodeRunRequest& request);

    // CodingAgentEngine
    nlohmann::json toolDefinition() const override;
    std::string programPath() const override { return claudePathPublic(); }
    std::string programName() const override { return std::string(binaryName(m_services.launcher->selectedAgent())); }
    HarnessOutcome run(const CodingAgentRun& run) override;

    // The selected agent's executable, else the fallback setting's file, else empty.
    std::string claudePathPublic() const;
    std::vector<std::string> allowedHarnessRoots() const;
    // The allowed root holding `path` (links resolved), in its resolved form.
    std::optional<std::string> harnessRootContaining(const std::string& path) const;
    // The environment a child gets: the allow-listed variables that are set, TERM=dumb.
    std::map<std::string, std::string> childEnvironment() const;

    static std::vector<std::string> argumentsFor(ZuraziruAgent agent, const std::string& prompt, const std::string& pin, bool continueSession);
    static void appendPermissionBypassArguments(std::vector<std::string>& arguments, ZuraziruAgent agent);
    // Non-positive: no deadline; anything else at least 30 s.
    static int effectiveTimeout(int requested);
    static bool isPoisoned(std::string_view haystack);
    // More than 8000 characters: the first 4000, the marker, the last 3500.
    static std::string cutResult(std::string text);

    // Cancels every run under way; their children are ended.
    void stop() { m_stop.request_stop(); }

private:
    struct Attempt {
        ProcessResult result;
        std::string text {};
        AgentStreamEnd end {};
        std::string said {};
        bool rich { false };
    };

    std::optional<AgentFailure> refusal(const ClaudeCodeRunRequest& request, ZuraziruAgent agent, std::vector<std::string>& arguments,
        std::string& workingDirectory) const;
    std::optional<AgentFailure> checkNode(ZuraziruAgent agent) const;
    Attempt attempt(const std::vector<std::string>& arguments, const std::string& workingDirectory, int timeout, bool rich,
        const ClaudeCodeRunRequest& request) const;
    static std::optional<AgentFailure> failureOf(const Attempt& attempt, int timeout);

public:
    // Nothing for a run that ended well: exit 0, no signal, no error result,
    // and for a stream-json run (`end` given) its result line.
    static std::optional<AgentFailure> failureOfRun(const ProcessResult& result, const std::optional<AgentStreamEnd>& end, int timeout);

private:
    static std::string errorSentence(const Attempt& attempt);
    static std::string errorNextStep(std::string_view subtype);
    static std::string lastLine(std::string_view output);
    static std::string lastPlainLine(std::string_view output);
    static HarnessOutcome outcomeOf(const Attempt& attempt, int timeout);

    Services m_services;
    AgentProcessRunner m_runner;
    std::stop_source m_stop;
};

} // namespace kiv::brain
