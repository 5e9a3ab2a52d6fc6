#include "KivShell/ShellTools.h"

#include "KivBase/Environment.h"
#include "KivBase/Json.h"
#include "KivProcess/Executable.h"
#include "KivShell/ShellBlocklist.h"
#include "KivText/LogText.h"
#include "KivText/Text.h"
#include "KivText/TextLimits.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <unistd.h>

extern char** environ;

namespace kiv::shell {

namespace {

constexpr std::string_view kDescription =
    "Run a shell command on this computer and return its output. Use this for file operations, reading logs, running scripts, "
    "checking system state, and any terminal task that doesn't require interactive input. Output includes stdout, stderr, and "
    "the exit code. Commands run in the user's home directory. 30-second timeout. Always write code and filenames as plain "
    "text \u2014 never use markdown link syntax.\n\n"
    "Confirmation: when a host confirmer is wired (KivDesktop UI with a per-command dialog), every invocation requires user "
    "approval. When no confirmer is wired, the env flag KIV_SHELL_ALLOW=1 must be set or the command is refused. Dangerous "
    "shapes (rm -rf, sudo, mkfs, dd, disk operations, curl|sh, base64-decode-then-shell) are also flagged by a "
    "defense-in-depth blocklist; the blocklist is not a security boundary and should not be relied on against adversarial input.";

constexpr std::string_view kSubject = "Shell command";
constexpr std::string_view kQuestion = "Run this shell command?";
constexpr std::string_view kNoGate
    = "Shell commands need your approval; in the window you are asked each time, headless set KIV_SHELL_ALLOW=1";
constexpr std::string_view kEncodingFailed = R"({"ok":false,"error":"json encoding failed"})";
constexpr std::string_view kRedacted = "[redacted]";

nlohmann::json makeDefinition()
{
    nlohmann::json properties {
        { "command",
            { { "type", "string" }, { "description", "The shell command to execute. Runs via /bin/zsh -c, or /bin/sh -c where zsh cannot run. Be explicit and self-contained." } } },
        { "working_directory",
            { { "type", "string" },
                { "description", "Optional absolute path to run the command in. Defaults to the user's home directory." } } },
    };
    return { { "name", std::string(ShellTools::kToolName) }, { "description", std::string(kDescription) },
        { "parameters", { { "type", "object" }, { "properties", properties }, { "required", nlohmann::json::array({ "command" }) } } } };
}

std::string encoded(const nlohmann::json& object)
{
    auto text = json::checkedDump(object);
    return text ? *text : std::string(kEncodingFailed);
}

std::string errorObject(std::string_view message)
{
    return encoded({ { "error", std::string(message) }, { "ok", false } });
}

std::optional<std::string> stringArgument(const nlohmann::json::object_t& args, const char* key)
{
    auto found = args.find(key);
    if (found == args.end() || !found->second.is_string())
        return std::nullopt;
    return found->second.get<std::string>();
}

// The values of the secrets a command must not see, longest first so a
// value that holds another is hidden whole.
std::vector<std::string> secretValues()
{
    std::vector<std::string> values;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view variable(*entry);
        auto equals = variable.find('=');
        if (equals == std::string_view::npos || !ShellTools::isSecretName(variable.substr(0, equals)))
            continue;
        auto value = variable.substr(equals + 1);
        if (!value.empty())
            values.emplace_back(value);
    }
    std::ranges::sort(values, [](const auto& left, const auto& right) { return left.size() > right.size(); });
    return values;
}

std::string redacted(std::string text)
{
    for (const auto& secret : secretValues()) {
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kRedacted.size()))
            text.replace(at, secret.size(), kRedacted);
    }
    return text;
}

// A stream cut at the cap ends with the marker that says how much was left
// out; what was kept may end a character short of the cap.
std::string closedStream(std::string kept, std::size_t dropped)
{
    if (dropped == 0)
        return kept;
    const auto shown = kept.size();
    return kept + text::truncationMarker(shown, ShellTools::kOutputCap + dropped, "bytes");
}

} // namespace

const std::vector<std::string>& ShellTools::toolNames()
{
    static const std::vector<std::string> names { std::string(kToolName) };
    return names;
}

std::optional<nlohmann::json> ShellTools::definition(std::string_view name)
{
    if (name != kToolName)
        return std::nullopt;
    static const nlohmann::json built = makeDefinition();
    return built;
}

bool ShellTools::switchPermits(std::string_view value)
{
    return value == "1" || text::asciiLowercased(value) == "true";
}

bool ShellTools::isSecretName(std::string_view name)
{
    return name.ends_with("_API_KEY") || name == "KIV_GATEWAY_TOKEN" || (name.starts_with("KIV_") && name.contains("TOKEN"));
}

Environment ShellTools::commandEnvironment()
{
    return base::environmentVariables([](std::string_view name) { return !isSecretName(name); });
}

ShellTools::ShellTools(ShellToolsOptions options)
    : m_options(std::move(options))
{
    if (!m_options.confirmer)
        m_options.confirmer = std::make_shared<HostConfirmer>();
}

void ShellTools::registerConfirmer(ShellConfirmer confirmer)
{
    m_options.confirmer->install(std::move(confirmer));
}

std::string ShellTools::execute(std::string_view toolName, const nlohmann::json::object_t& args) const
{
    if (toolName != kToolName)
        return errorObject("unknown shell tool: " + std::string(toolName));
    auto command = text::trimmedWhitespace(stringArgument(args, "command").value_or(""));
    if (command.empty())
        return errorObject("command must be a non-empty string");
    auto workingDirectory = stringArgument(args, "working_directory").value_or(m_options.homeDirectory);
    if (auto refused = refusal(command, workingDirectory))
        return errorObject(*refused);
    return run(command, workingDirectory);
}

std::optional<std::string> ShellTools::refusal(const std::string& command, const std::string& workingDirectory) const
{
    if (auto reason = blockedReason(command)) {
        log("[Shell] BLOCKED command='" + loggedCommand(command) + "' reason=" + std::string(*reason));
        return "Blocked: " + std::string(*reason) + ". This command is not permitted.";
    }
    auto approved = approval({ .question = std::string(kQuestion), .action = command, .place = workingDirectory, .stop = callStop() });
    switch (approved) {
    case ShellApproval::approved:
        return std::nullopt;
    case ShellApproval::denied:
        log("[Shell] DENIED-BY-CONFIRMER command='" + loggedCommand(command) + "'");
        return unapprovedAnswer(kSubject, approved);
    case ShellApproval::timedOut:
        log("[Shell] UNANSWERED command='" + loggedCommand(command) + "'");
        return unapprovedAnswer(kSubject, approved);
    case ShellApproval::withdrawn:
        log("[Shell] WITHDRAWN-BY-CALLER command='" + loggedCommand(command) + "'");
        return unapprovedAnswer(kSubject, approved);
    case ShellApproval::noGate:
        break;
    }
    log("[Shell] DENIED-NO-CONFIRMER command='" + loggedCommand(command) + "'");
    return std::string(kNoGate);
}

std::optional<std::string> ShellTools::shellToRun()
{
    return process::firstShellThatStarts(kShells);
}

ShellApproval ShellTools::approval(const ConfirmRequest& request) const
{
    if (auto answer = m_options.confirmer->ask(request))
        return approvalOf(*answer);
    return switchPermits(m_options.allowSwitch.value_or("")) ? ShellApproval::approved : ShellApproval::noGate;
}

std::string ShellTools::run(const std::string& command, const std::string& workingDirectory) const
{
    log("[Shell] EXEC command='" + loggedCommand(command) + "' cwd='" + logged(workingDirectory) + "'");
    auto shell = shellToRun();
    if (!shell)
        return errorObject(fmt::format("No shell can run here: neither {} can be started. Install zsh or restore /bin/sh.", fmt::join(kShells, " nor ")));
    auto output = AsyncProcess::run({ .executable = *shell,
        .args = { "-c", command },
        .cwd = workingDirectory,
        .env = commandEnvironment(),
        .timeout = kTimeoutSeconds,
        .maxOutput = kOutputCap,
        .stop = callStop() });
    if (output.timedOut) {
        log("[Shell] TIMEOUT command='" + loggedCommand(command) + "'");
    } else {
        log("[Shell] DONE exit=" + std::to_string(output.exitCode) + " stdout=" + std::to_string(text::characterCount(output.stdout))
            + "b stderr=" + std::to_string(text::characterCount(output.stderr)) + "b");
    }
    std::string status = output.timedOut ? "timeout" : output.exitCode == 0 ? "ok" : "error";
    nlohmann::json answer { { "command", command }, { "exit_code", output.timedOut ? -1 : output.exitCode }, { "status", status },
        { "stderr", closedStream(output.stderr, output.stderrDropped) }, { "stdout", closedStream(output.stdout, output.stdoutDropped) },
        { "timed_out", output.timedOut } };
    if (output.stdoutDropped > 0 || output.stderrDropped > 0)
        answer["truncated"] = true;
    return encoded(answer);
}

std::stop_token ShellTools::callStop() const
{
    return m_options.callStop ? m_options.callStop() : std::stop_token();
}

void ShellTools::log(std::string_view line) const
{
    if (m_options.log)
        m_options.log(line);
}

std::string ShellTools::logged(std::string_view text) const
{
    return text::escapedForLog(redacted(std::string(text)));
}

std::string ShellTools::loggedCommand(std::string_view command) const
{
    return logged(text::characterPrefix(redacted(std::string(command)), kLoggedCommandLength));
}

} // namespace kiv::shell
