/*
 * Answers an incoming message with a chat turn through the gateway and keeps the running brain's
 * bridge in step with its switch. The constructor puts the reply handler into the core's brain
 * options, and install() later supplies the host. A setting change then passes from the thread it
 * happened on to the main queue, which reads the host's brain, and on through a channel to the
 * switcher thread, which starts or stops the bridge.
 */
#include "KivDesktop/Hosts/IMessageBridgeWiring.h"

#include "KivBase/KIVLog.h"

#include "KivBrain/Brain.h"
#include "KivBrain/IMessage/IMessageBridge.h"
#include "KivBrain/BrainConfig.h"
#include "KivChat/ChatStreamClient.h"
#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/AutonomyHost.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivText/Text.h"
#include "KivUserDefaults/UserDefaults.h"

#include <cstdio>
#include <variant>

namespace kiv::desktop {

namespace {

// Appends `piece` while the reply has room; false once it is full.
bool append(std::string& reply, const std::string& piece)
{
    if (reply.size() + piece.size() <= IMessageBridgeWiring::kMaxReplyBytes) {
        reply += piece;
        return true;
    }
    // With 65,530 bytes held and a piece of 10, the first 6 bytes go in to reach 65,536. The
    // ellipsis comes on top of the limit, so a cut reply can end slightly above it.
    reply += piece.substr(0, IMessageBridgeWiring::kMaxReplyBytes - reply.size());
    // Never half a character.
    while (!reply.empty() && !text::isValidUtf8(reply))
        reply.pop_back();
    reply += text::kEllipsis;
    return false;
}

// The gateway's own tool policy for the "messages" client keeps the turn to
// the tools an outside sender may use, so the policy handed in is not
// consulted here.
brain::IMessageBridge::Handler replyHandler(DesktopCore& core)
{
    return [&core](const brain::IMessageInbound& message, const brain::BridgeToolPolicy&) -> std::optional<std::string> {
        if (!message.text)
            return std::nullopt;
        chat::ChatStreamClient client(core.baseURL(), core.http,
            { .client = std::string(IMessageBridgeWiring::kClient),
                .bearerToken = brain::BrainConfig::gatewayToken(),
                .turnLimit = IMessageBridgeWiring::kReplyLimit });
        return IMessageBridgeWiring::fetchReply(client, *message.text);
    };
}

} // namespace

IMessageBridgeWiring::IMessageBridgeWiring(DesktopCore& core)
    : m_core(core)
    , m_handler(replyHandler(core))
    , m_switcher([this](std::stop_token stop) {
        while (auto brain = m_switchChanges.pop(stop))
            applySwitch(*brain);
    })
{
    core.brainOptions.iMessageReply = m_handler;
}

IMessageBridgeWiring::~IMessageBridgeWiring()
{
    // Work already posted to the main queue finds this gone and does nothing. Closing the channel
    // and requesting the stop let the switcher's loop end; as the last member it is joined first,
    // while the channel and the handler still exist.
    m_alive.reset();
    m_settingsObserver.reset();
    m_switchChanges.close();
    m_switcher.request_stop();
}

void IMessageBridgeWiring::install(BrainHost& host)
{
    m_host = &host;
    // Settings change on any thread; the brain host is read on the main one.
    m_settingsObserver = m_core.settings.observeChanges([this, &queue = m_core.mainQueue, alive = std::weak_ptr<int>(m_alive)](const std::string&) {
        queue.post([this, alive] {
            if (alive.lock() && m_host && m_host->brain())
                (void)m_switchChanges.push(m_host->brain());
        });
    });
}

void IMessageBridgeWiring::applySwitch(const std::weak_ptr<brain::Brain>& held)
{
    auto brain = held.lock();
    auto* bridge = brain ? brain->hostedServices().iMessage : nullptr;
    if (!bridge)
        return;
    // The switch is read here and not when the change was queued, so a backlog of changes ends in
    // the latest state. A change of another setting gets here too and repeats the start or stop.
    if (bridge->isEnabled())
        bridge->start(m_handler);
    else
        bridge->stop();
}

std::optional<std::string> IMessageBridgeWiring::fetchReply(const chat::ChatStreamClient& client, const std::string& text)
{
    auto stream = client.stream(std::string(AutonomyHost::kLeadAgentID), { chat::WireMessage { .role = "user", .content = text, .attachments = std::nullopt } });
    std::string reply;
    while (auto event = stream->next()) {
        if (std::holds_alternative<chat::stream::Done>(*event))
            break;
        const auto* token = std::get_if<chat::stream::Token>(&*event);
        if (token && !append(reply, token->text))
            break;
    }
    // Status 0 is let through to the failure check below, which logs the cause.
    if (stream->status() != 200 && stream->status() != 0)
        return std::nullopt;
    // A turn that ran out of time is no failure: the text that arrived before the limit is still
    // sent as the reply.
    if (auto failure = stream->failure(); failure && !stream->ranOutOfTime()) {
        base::KIVLog::error("brain call failed: " + failure->message, "iMessage");
        return std::nullopt;
    }
    auto answer = text::trimmedWhitespace(reply);
    if (answer.empty())
        return std::nullopt;
    return answer;
}

} // namespace kiv::desktop
