#pragma once

#include "KivBase/Channel.h"
#include "KivBase/Subscription.h"
#include "KivBrain/IMessage/IMessageBridge.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace kiv::brain {
class Brain;
}
namespace kiv::chat {
class ChatStreamClient;
}

namespace kiv::desktop {

class BrainHost;
class DesktopCore;

// How the desktop answers a text that reaches the brain's Messages bridge:
// as a fresh one-message turn of the lead agent through the program's own
// gateway, marked as coming from Messages so the gateway offers it only the
// tools an outside sender may use. Made before the brain host, so the brain
// is made with the handler; once installed it also starts and stops the
// running brain's bridge whenever its switch changes.
class IMessageBridgeWiring {
public:
    static constexpr std::string_view kClient = "messages";
    static constexpr std::chrono::seconds kReplyLimit { 120 };
    // Reply text past this is dropped and the reply ends with an ellipsis.
    static constexpr std::size_t kMaxReplyBytes = 64 * 1024;

    explicit IMessageBridgeWiring(DesktopCore& core);
    ~IMessageBridgeWiring();
    IMessageBridgeWiring(const IMessageBridgeWiring&) = delete;
    IMessageBridgeWiring& operator=(const IMessageBridgeWiring&) = delete;

    // From now on every change of a setting applies the bridge's switch to
    // the brain `host` runs, if it runs; the brain itself starts the bridge
    // when it starts with the switch on.
    void install(BrainHost& host);

    // The finished reply to `text`, or nothing: a failed request, a status
    // other than 200, a stream that broke, or a reply without text.
    static std::optional<std::string> fetchReply(const chat::ChatStreamClient& client, const std::string& text);

private:
    void applySwitch(const std::weak_ptr<brain::Brain>& brain);

    DesktopCore& m_core;
    const brain::IMessageBridge::Handler m_handler;
    // Posted work runs only while this lives.
    std::shared_ptr<int> m_alive { std::make_shared<int>(0) };
    BrainHost* m_host { nullptr };
    Subscription m_settingsObserver;
    // Starting and stopping run here, one at a time: stopping waits for a
    // reply in progress, which must not hold up the main thread.
    Channel<std::weak_ptr<brain::Brain>> m_switchChanges;
    std::jthread m_switcher;
};

} // namespace kiv::desktop
