#include "KivBrain/Routes/CCPeerRoute.h"

#include "KivBase/FileDescriptor.h"
#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruLoadBalancer.h"
#include "KivBrain/Routes/TmuxPane.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

namespace kiv::brain {

namespace {

using Json = nlohmann::json;

constexpr std::string_view unknownSender = "unknown-cc";
// The log holds what peers said to each other.
constexpr mode_t logFolderMode = 0700;
constexpr mode_t logFileMode = 0600;

HarnessAnswer failure(int status, std::string_view error, std::string message)
{
    return { status, Json { { "error", error }, { "message", std::move(message) } } };
}

std::string trimmedString(const Json& body, std::string_view key, std::string_view absent)
{
    const auto* value = json::findString(body, key);
    return value ? text::trimmedWhitespace(*value) : std::string(absent);
}

} // namespace

CCPeerRoute::CCPeerRoute(Services services)
    : m_services(std::move(services))
{
    if (!m_services.now)
        m_services.now = [] { return std::chrono::system_clock::now(); };
}

std::string CCPeerRoute::logPath() const
{
    return m_services.homeDirectory + "/.claude/kiv-cc-peer-log.jsonl";
}

std::string CCPeerRoute::wrap(std::string_view message, std::string_view from, std::string_view thread)
{
    std::string text = fmt::format("[peer:{}]\n", from);
    if (!thread.empty())
        text += fmt::format("[thread:{}]\n", thread);
    text += fmt::format("\n{}\n\n", message);
    text += fmt::format("(This is a peer-to-peer message from another Claude Code instance via /v1/cc/peer. Reply with `kiv-cc-send --to {} "
                        "\"<your message>\"` from your Bash tool \u2014 do not reply as if speaking to the human user.)",
        from);
    return text;
}

HarnessAnswer CCPeerRoute::handle(std::string_view body) const
{
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object())
        return { 400, Json { { "error", "invalid_json" } } };
    auto to = trimmedString(*parsed, "to", "");
    auto message = trimmedString(*parsed, "message", "");
    if (to.empty() || message.empty())
        return { 400, Json { { "error", "to_and_message_required" } } };
    if (message.size() > maxMessageBytes)
        return { 413, Json { { "error", fmt::format("message exceeds {}-byte cap", maxMessageBytes) } } };
    auto from = trimmedString(*parsed, "from", unknownSender);
    auto thread = trimmedString(*parsed, "thread", "");

    auto target = m_services.balancer->instanceByID(to);
    if (!target)
        target = m_services.balancer->instance(to);
    if (!target)
        return failure(404, "no_instance", fmt::format("no instance registered as '{}' (try POST /v1/mainline/instances/register first)", to));
    if (!target->tmuxPane || target->tmuxPane->empty())
        return failure(503, "no_pane_registered",
            fmt::format("instance '{}' registered without a tmux_pane; can't inject. Re-register with the kiv-cc-shim launcher.", target->name));
    const auto& pane = *target->tmuxPane;
    if (tmuxpane::run({ "has-session", "-t", pane }) != 0)
        return failure(503, "pane_dead", fmt::format("tmux session '{}' is no longer alive.", pane));
    if (auto failed = tmuxpane::pasteIntoPane(wrap(message, from, thread), pane, std::string(bufferName)))
        return failure(500, "inject_failed", "tmux inject error: " + *failed);

    auto deliveredAt = time::iso8601(m_services.now(), time::Precision::milliseconds);
    Json line { { "ts", deliveredAt }, { "from", from }, { "to", target->name }, { "to_id", target->id }, { "message", message } };
    if (!thread.empty())
        line["thread"] = thread;
    appendToLog(line);
    return { 200, Json { { "ok", true }, { "to_instance", target->id }, { "to_name", target->name }, { "pane", pane }, { "delivered_at", deliveredAt } } };
}

void CCPeerRoute::appendToLog(const Json& line) const
{
    auto path = logPath();
    // A failed log write never changes the answer: the message was delivered.
    if (!base::createDirectories(base::parentDirectory(path), logFolderMode))
        return;
    base::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, logFileMode));
    if (!file.valid())
        return;
    auto bytes = json::dump(line) + "\n";
    (void)::write(file.get(), bytes.data(), bytes.size());
}

} // namespace kiv::brain
