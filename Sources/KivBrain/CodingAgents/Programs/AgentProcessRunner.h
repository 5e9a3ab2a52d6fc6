#pragma once

#include "KivBase/NlohmannJson.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::immune {
class ImmuneBus;
}

namespace kiv::brain {

// Forge notices: "kiv.forge.thinking" and "kiv.forge.fileWrote" from a rich
// run's stream, "kiv.forge.failed" from the engine. The sink decides which
// thread the observers see them on.
using ForgeNoticeSink = std::function<void(std::string name, nlohmann::json userInfo)>;
using AgentLineHandler = std::function<void(const std::string& line)>;
using AgentPidHandler = std::function<void(std::int32_t pid)>;

// The outcome of one coding-agent child.
struct ProcessResult {
    std::string standardOutput;
    std::string standardError;
    std::int32_t exitCode { 0 };
    bool timedOut { false };
    // The signal that ended the child, when one did.
    std::optional<int> signal {};
    // Ended by the caller's stop (the program quitting), not by the child.
    bool cancelled { false };
};

// The rules for a coding agent's output lines: a line ended by a line feed is
// kept with only carriage returns and line feeds trimmed, the unterminated
// rest at the end is trimmed of all white space, empty lines and lines that
// are not UTF-8 are dropped.
namespace agentlines {
std::optional<std::string> terminated(std::string_view line);
std::optional<std::string> rest(std::string_view line);
} // namespace agentlines

// How a stream-json run ended, as its "result" line says.
struct AgentStreamEnd {
    bool seen { false };
    bool isError { false };
    // The "result" text.
    std::string text {};
    // An error end's "subtype" (error_max_turns, error_during_execution,
    // error_max_budget_usd) and the sentences of its "errors" array.
    std::string subtype {};
    std::vector<std::string> errors {};
};

// Reads a claude agent's stream-json output for one attempt: progress lines
// for the caller, forge notices for observers, and the final answer.
class RichForgeStreamCollector {
public:
    explicit RichForgeStreamCollector(ForgeNoticeSink notices);

    void ingest(std::string_view line, const AgentLineHandler& forward);
    std::string finalResult() const;
    AgentStreamEnd end() const;
    // The assistant's text blocks so far, in order, for a run that ended
    // before its result.
    std::string saidSoFar() const;

private:
    void postThinking(std::string text) const;
    void handleToolUse(const nlohmann::json& block, const AgentLineHandler& forward) const;

    ForgeNoticeSink m_notices;
    mutable std::mutex m_mutex;
    AgentStreamEnd m_end;
    std::vector<std::string> m_said;
};

// Runs one coding-agent child: its lines go to the handler as they come, a
// deadline or a cancellation ends it with SIGTERM and SIGKILL `killGrace`
// later, and it is always reaped. Each stream keeps at most its first and
// last `keptHalf` bytes, with a marker between.
class AgentProcessRunner {
public:
    static constexpr std::size_t defaultKeptHalf = 16 * 1024 * 1024;
    static constexpr std::chrono::milliseconds defaultKillGrace { 5000 };

    struct Options {
        immune::ImmuneBus* immuneBus { nullptr };
        std::chrono::milliseconds killGrace { defaultKillGrace };
        std::size_t keptHalf { defaultKeptHalf };
    };

    explicit AgentProcessRunner(Options options);

    // `timeoutSeconds` <= 0: no deadline.
    ProcessResult run(const std::string& executable, const std::vector<std::string>& arguments, const std::string& workingDirectory,
        const std::map<std::string, std::string>& environment, int timeoutSeconds, const AgentLineHandler& streamHandler,
        const AgentPidHandler& pidHandler, std::stop_token stop) const;

private:
    ProcessResult launchFailure(const std::string& executable, const std::string& workingDirectory, const std::string& description) const;

    Options m_options;
};

} // namespace kiv::brain
