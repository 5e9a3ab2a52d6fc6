#include "KivNotifications/ForgeNoticeNames.h"
#include "KivBrain/CodingAgents/Programs/ClaudeCodeEngine.h"

#include "KivBase/Uuid.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/CodingAgents/Programs/PersonaPin.h"
#include "KivBrain/CodingAgents/Queue/HarnessOutcome.h"
#include "KivHttp/ProxyChoice.h"
#include "KivImmune/ImmuneBus.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>

namespace kiv::brain {

namespace {

constexpr std::array<std::string_view, 10> childEnvironmentAllowList { "PATH", "HOME", "TERM", "LANG", "USER", "SHELL", "TMPDIR", "LC_ALL",
    "LC_CTYPE", "XDG_CONFIG_HOME" };

constexpr std::array<std::string_view, 3> poisonMarkers { "redacted_thinking", "thinking or redacted_thinking blocks",
    "blocks in the latest assistant message cannot be modified" };

bool pathExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Links resolved as far as the path exists, then "." and ".." folded away.
std::string resolvedPath(const std::filesystem::path& path)
{
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(path, error);
    if (error)
        return path.lexically_normal().string();
    auto text = resolved.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool containsMarker(std::string_view haystack)
{
    return std::ranges::any_of(poisonMarkers, [haystack](std::string_view marker) { return haystack.find(marker) != std::string_view::npos; });
}

std::string currentDirectory()
{
    std::error_code error;
    auto here = std::filesystem::current_path(error);
    return error ? std::string(".") : here.string();
}

} // namespace

ClaudeCodeEngine::ClaudeCodeEngine(Services services)
    : m_services(std::move(services))
    , m_runner(m_services.runner)
{
}

nlohmann::json ClaudeCodeEngine::toolDefinition() const { return personapin::toolDefinition(); }

HarnessOutcome ClaudeCodeEngine::run(const CodingAgentRun& run)
{
    return this->run(ClaudeCodeRunRequest {
        .prompt = run.prompt,
        .workingDirectory = run.workingDirectory,
        .continueSession = run.continueSession,
        .timeoutSeconds = run.timeoutSeconds,
    });
}

HarnessOutcome ClaudeCodeEngine::notConfigured()
{
    return HarnessOutcome::failed(AgentFailure { std::string(notConfiguredCause), std::string(notConfiguredNextStep), {} }, std::nullopt);
}

std::string ClaudeCodeEngine::claudePathPublic() const
{
    if (auto found = m_services.launcher->resolveBinary(m_services.launcher->selectedAgent()))
        return *found;
    auto stored = m_services.settings.stringForKey(commandPathKey);
    if (!stored)
        return {};
    std::string path(text::trimmed(*stored, text::kSpacesAndTabs));
    if (path.empty())
        return {};
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        m_services.log.emit(Severity::info,
            fmt::format("[ClaudeCodeEngine] {} read='{}' but is a directory — pasted the wrong path?", commandPathKey, path));
        return {};
    }
    if (!pathExists(path)) {
        m_services.log.emit(Severity::info, fmt::format("[ClaudeCodeEngine] {} read='{}' but fileExists=false — wrong path?", commandPathKey, path));
        return {};
    }
    return path;
}

std::vector<std::string> ClaudeCodeEngine::allowedHarnessRoots() const
{
    return { fmt::format("{}/Documents/Kiv/kiv", m_services.homeDirectory), fmt::format("{}/Documents/Projects/ZuroRE", m_services.homeDirectory) };
}

std::optional<std::string> ClaudeCodeEngine::harnessRootContaining(const std::string& path) const
{
    auto candidate = resolvedPath(std::filesystem::path(currentDirectory()) / path);
    for (const auto& root : allowedHarnessRoots()) {
        auto resolvedRoot = resolvedPath(root);
        if (candidate == resolvedRoot || candidate.starts_with(resolvedRoot + "/"))
            return resolvedRoot;
    }
    return std::nullopt;
}

std::map<std::string, std::string> ClaudeCodeEngine::childEnvironment() const
{
    std::map<std::string, std::string> environment;
    // The agent calls its service, and npm, through the person's proxy.
    auto pass = [&](std::string_view name) {
        auto value = m_services.processEnvironment.find(std::string(name));
        if (value != m_services.processEnvironment.end())
            environment.emplace(value->first, value->second);
    };
    std::ranges::for_each(childEnvironmentAllowList, pass);
    std::ranges::for_each(http::networkEnvironmentNames, pass);
    environment["TERM"] = "dumb";
    return environment;
}

std::vector<std::string> ClaudeCodeEngine::argumentsFor(ZuraziruAgent agent, const std::string& prompt, const std::string& pin,
    bool continueSession)
{
    auto withPin = fmt::format("{}\n\n{}", prompt, pin);
    switch (agent) {
    case ZuraziruAgent::claudeCode: {
        std::vector<std::string> arguments { "-p", prompt, "--output-format", "stream-json", "--append-system-prompt", pin, "--verbose" };
        if (continueSession)
            arguments.emplace_back("-c");
        return arguments;
    }
    case ZuraziruAgent::codex:
        return { "exec", "--color", "never", withPin };
    case ZuraziruAgent::geminiCli:
    case ZuraziruAgent::aider:
        return { "-p", withPin };
    }
    return {};
}

void ClaudeCodeEngine::appendPermissionBypassArguments(std::vector<std::string>& arguments, ZuraziruAgent agent)
{
    switch (agent) {
    case ZuraziruAgent::claudeCode:
        arguments.emplace_back("--dangerously-skip-permissions");
        return;
    case ZuraziruAgent::codex: {
        static const std::array<std::string, 3> bypass { "--dangerously-bypass-approvals-and-sandbox", "--sandbox", "danger-full-access" };
        auto at = arguments.empty() ? arguments.end() : arguments.end() - 1;
        arguments.insert(at, bypass.begin(), bypass.end());
        return;
    }
    case ZuraziruAgent::geminiCli:
    case ZuraziruAgent::aider:
        return;
    }
}

int ClaudeCodeEngine::effectiveTimeout(int requested)
{
    if (requested <= 0)
        return 0;
    return std::max(requested, minimumTimeoutSeconds);
}

bool ClaudeCodeEngine::isPoisoned(std::string_view haystack)
{
    bool secondary = haystack.find("cannot be modified") != std::string_view::npos && haystack.find("thinking") != std::string_view::npos;
    return containsMarker(haystack) || secondary;
}

std::string ClaudeCodeEngine::cutResult(std::string text)
{
    auto count = text::characterCount(text);
    if (count <= maxResultCharacters)
        return text;
    auto head = text::characterPrefix(text, resultHeadCharacters);
    auto tailStart = text::characterPrefix(text, count - resultTailCharacters).size();
    return fmt::format("{}{}{}", head, truncationMarker, std::string_view(text).substr(tailStart));
}

std::optional<AgentFailure> ClaudeCodeEngine::refusal(const ClaudeCodeRunRequest& request, ZuraziruAgent agent,
    std::vector<std::string>& arguments, std::string& workingDirectory) const
{
    auto roots = allowedHarnessRoots();
    auto rootList = fmt::format("{}", fmt::join(roots, ", "));
    if (request.workingDirectory) {
        const auto& directory = *request.workingDirectory;
        auto root = harnessRootContaining(directory);
        if (!root) {
            m_services.log.emit(Severity::warn, fmt::format("[ClaudeCode] working_directory REJECTED — not in allow-list: {} (allowed: {})", directory, rootList));
            return AgentFailure { fmt::format("Working directory not in allow-list: {}. Permitted roots: {}.", directory, rootList),
                "Ask again with a working directory inside one of the permitted roots.", {} };
        }
        if (!pathExists(directory)) {
            m_services.log.emit(Severity::warn, fmt::format("[ClaudeCode] working_directory does not exist: {}", directory));
            return AgentFailure { fmt::format("Working directory does not exist: {}", directory),
                "Create the folder, or ask again with a working directory that exists.", {} };
        }
        m_services.log.emit(Severity::info, fmt::format("[ClaudeCode] working_directory accepted (root={}): {}", *root, directory));
        workingDirectory = directory;
        if (request.skipPermissions)
            appendPermissionBypassArguments(arguments, agent);
    } else if (std::error_code error; std::filesystem::is_directory(roots.front(), error)) {
        m_services.log.emit(Severity::info, fmt::format("[ClaudeCode] Working directory not set — defaulting to allowed root: {}", roots.front()));
        workingDirectory = roots.front();
        if (request.skipPermissions)
            appendPermissionBypassArguments(arguments, agent);
    } else {
        workingDirectory = currentDirectory();
        m_services.log.emit(Severity::info,
            fmt::format("[ClaudeCode] Working directory not set — falling back to process cwd: {} (no allowed roots exist)", workingDirectory));
        if (request.skipPermissions)
            m_services.log.emit(Severity::warn,
                fmt::format("[ClaudeCode] skipPermissions=true DOWNGRADED to false — cwd not in allow-list: {}", workingDirectory));
    }

    if (agent != ZuraziruAgent::claudeCode)
        return std::nullopt;
    if (request.mcpConfigPath && pathExists(*request.mcpConfigPath)) {
        arguments.insert(arguments.end(), { "--mcp-config", *request.mcpConfigPath });
        if (auto missing = checkNode(agent))
            return missing;
    }
    if (request.settingsPath)
        arguments.insert(arguments.end(), { "--settings", *request.settingsPath });
    return std::nullopt;
}

std::optional<AgentFailure> ClaudeCodeEngine::checkNode(ZuraziruAgent agent) const
{
    if (m_services.nodeProbe->refresh())
        return std::nullopt;
    auto message = m_services.nodeProbe->whyUnavailable();
    m_services.log.emit(Severity::warn, fmt::format("[ClaudeCode] Refusing dispatch — {}", message));
    if (m_services.immediateNotices)
        m_services.immediateNotices(notify::forge::kFailed, { { "jobId", Uuid::random().text() }, { "error", message }, { "reason", "node_missing" } });
    if (m_services.immuneBus)
        m_services.immuneBus->publish(immune::ImmuneSource::runtime, immune::ImmuneSeverity::error, "node_missing", message,
            { { "site", "ClaudeCodeEngine:run" }, { "selected_agent", std::string(rawValue(agent)) } });
    return AgentFailure { std::move(message), "Install Node.js, restart Kiv, then ask again.", {} };
}

ClaudeCodeEngine::Attempt ClaudeCodeEngine::attempt(const std::vector<std::string>& arguments, const std::string& workingDirectory, int timeout,
    bool rich, const ClaudeCodeRunRequest& request) const
{
    std::optional<RichForgeStreamCollector> collector;
    AgentLineHandler handler = request.streamHandler;
    if (rich) {
        collector.emplace(request.richStream ? m_services.mainThreadNotices : ForgeNoticeSink {});
        handler = [&collector, forward = request.streamHandler](const std::string& line) { collector->ingest(line, forward); };
    }
    auto result = m_runner.run(claudePathPublic(), arguments, workingDirectory, childEnvironment(), timeout, handler, request.pidHandler,
        m_stop.get_token());
    if (!collector)
        return { .result = std::move(result) };
    // A stream-json run is read by its lines, never shown raw: its answer is
    // the result line, else what the assistant said.
    auto end = collector->end();
    auto said = collector->saidSoFar();
    auto text = end.seen && !end.isError ? end.text : said;
    return { .result = std::move(result), .text = std::move(text), .end = std::move(end), .said = std::move(said), .rich = true };
}

std::optional<AgentFailure> ClaudeCodeEngine::failureOfRun(const ProcessResult& result, const std::optional<AgentStreamEnd>& end, int timeout)
{
    return failureOf({ .result = result, .end = end.value_or(AgentStreamEnd {}), .rich = end.has_value() }, timeout);
}

std::optional<AgentFailure> ClaudeCodeEngine::failureOf(const Attempt& attempt, int timeout)
{
    const auto& result = attempt.result;
    auto said = [](std::string_view sentence) { return text::characterPrefix(text::trimmedWhitespace(sentence), maxErrorCharacters); };
    if (result.cancelled)
        return AgentFailure { "Kiv stopped the coding agent as it quit, before the agent finished.",
            "Ask again once Kiv runs again, to run the task anew.", {} };
    if (result.timedOut)
        return AgentFailure { fmt::format("Claude Code timed out after {}s. The task may still be partially completed.", timeout),
            "Ask again with a smaller task, or raise the coding agent's time limit in Settings → Zuraziru.", {} };
    if (result.signal)
        return AgentFailure { fmt::format("Claude Code was stopped by signal {} before it finished.", *result.signal),
            "Ask again to run the task anew.", {} };
    if (attempt.end.isError)
        return AgentFailure { said(errorSentence(attempt)), errorNextStep(attempt.end.subtype), {} };
    if (result.exitCode < 0) {
        auto error = lastLine(result.standardError);
        return AgentFailure { error.empty() ? std::string("Claude Code could not be started.") : said(error),
            "Check that the coding agent is installed and runs from a terminal, then ask again.", {} };
    }
    // A run that said its result line, a success, has answered: an exit code
    // after it (a hook, a flush that failed) does not undo the answer.
    if (attempt.rich && attempt.end.seen && result.exitCode > 0)
        return std::nullopt;
    if (result.exitCode != 0) {
        auto error = lastLine(result.standardError);
        // A text run's output is its answer, never its cause.
        if (error.empty() && attempt.rich)
            error = lastPlainLine(result.standardOutput);
        auto cause = error.empty() ? fmt::format("Claude Code exited with code {}.", result.exitCode)
                                   : fmt::format("Claude Code exited with code {}: {}", result.exitCode, said(error));
        return AgentFailure { std::move(cause), "Ask again in a while; if it keeps failing, run the coding agent in a terminal to see why.", {} };
    }
    // A stream-json run that ends well ends with its result line; without
    // one the agent stopped part-way, whatever its exit code says.
    if (attempt.rich && !attempt.end.seen)
        return AgentFailure { "The agent stopped before it finished: Claude Code ended without its result line.",
            "Ask again to run the task anew.", {} };
    return std::nullopt;
}

// The agent's own words for an error end: its result, else its errors,
// else the last line it wrote to standard error.
std::string ClaudeCodeEngine::errorSentence(const Attempt& attempt)
{
    const auto& end = attempt.end;
    if (!text::trimmedWhitespace(end.text).empty())
        return fmt::format("Claude Code ended with an error: {}", text::trimmedWhitespace(end.text));
    if (!end.errors.empty())
        return fmt::format("Claude Code ended with an error: {}", fmt::join(end.errors, "; "));
    if (auto error = lastLine(attempt.result.standardError); !error.empty())
        return fmt::format("Claude Code ended with an error: {}", error);
    if (end.subtype == "error_max_turns")
        return "Claude Code reached its maximum number of turns before it finished.";
    if (end.subtype == "error_max_budget_usd")
        return "Claude Code reached its spending limit before it finished.";
    return "Claude Code ended with an error while it ran, without saying which.";
}

std::string ClaudeCodeEngine::errorNextStep(std::string_view subtype)
{
    if (subtype == "error_max_turns")
        return "Ask again with a smaller task, or raise the agent's turn limit.";
    if (subtype == "error_max_budget_usd")
        return "Raise the agent's spending limit, or ask again with a smaller task.";
    return "Ask again; if it fails the same way, run the coding agent in a terminal to see why.";
}

std::string ClaudeCodeEngine::lastLine(std::string_view output)
{
    auto trimmed = text::trimmedWhitespace(output);
    auto cut = trimmed.rfind('\n');
    return text::trimmedWhitespace(cut == std::string::npos ? std::string_view(trimmed) : std::string_view(trimmed).substr(cut + 1));
}

// The last line of a stream-json run's output that is not one of its JSON lines.
std::string ClaudeCodeEngine::lastPlainLine(std::string_view output)
{
    std::string found;
    std::size_t at = 0;
    while (at < output.size()) {
        auto end = output.find('\n', at);
        auto line = text::trimmedWhitespace(output.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (!line.empty() && !line.starts_with('{'))
            found = std::move(line);
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    return found;
}

HarnessOutcome ClaudeCodeEngine::outcomeOf(const Attempt& attempt, int timeout)
{
    auto failure = failureOf(attempt, timeout);
    if (!failure)
        return HarnessOutcome::answered(cutResult(attempt.text.empty() ? attempt.result.standardOutput : attempt.text), std::nullopt);
    failure->partial = cutResult(text::trimmedWhitespace(attempt.rich ? attempt.said : attempt.result.standardOutput));
    return HarnessOutcome::failed(std::move(*failure), std::nullopt);
}

HarnessOutcome ClaudeCodeEngine::run(const ClaudeCodeRunRequest& request)
{
    auto binary = claudePathPublic();
    if (binary.empty() || !pathExists(binary))
        return notConfigured();
    if (text::trimmedWhitespace(request.prompt).empty())
        return HarnessOutcome::failed(
            AgentFailure { "The coding agent was given an empty prompt.", "Say what the agent should build or change, then ask again.", {} },
            std::nullopt);

    auto agent = m_services.launcher->selectedAgent();
    auto pin = personapin::render(UserNames::current(), m_services.homeDirectory);
    // claude's lines are always read as stream-json: only they tell a run
    // that finished from one that stopped part-way.
    bool rich = agent == ZuraziruAgent::claudeCode;
    auto arguments = argumentsFor(agent, request.prompt, pin, request.continueSession);
    std::string workingDirectory;
    if (auto refused = refusal(request, agent, arguments, workingDirectory))
        return HarnessOutcome::failed(std::move(*refused), std::nullopt);
    int timeout = effectiveTimeout(request.timeoutSeconds);

    auto outcome = attempt(arguments, workingDirectory, timeout, rich, request);
    auto haystack = fmt::format("{}\n{}\n{}", outcome.text, outcome.result.standardOutput, outcome.result.standardError);
    if (isPoisoned(haystack) && std::ranges::find(arguments, "-c") != arguments.end()) {
        m_services.log.emit(Severity::warn, "[ClaudeCode] continue-session poisoned by thinking blocks — retrying with a fresh session (no -c)");
        std::erase(arguments, "-c");
        outcome = attempt(arguments, workingDirectory, timeout, rich, request);
        bool recovered = !containsMarker(fmt::format("{}\n{}\n{}", outcome.text, outcome.result.standardOutput, outcome.result.standardError));
        m_services.trace.append("ClaudeCode", fmt::format("poison heal FIRED — retried fresh; recovered={}", recovered ? "true" : "false"));
    }
    return outcomeOf(outcome, timeout);
}

} // namespace kiv::brain
