#pragma once

#include "KivBrain/IMessage/MessagesDatabase.h"
#include "KivBrain/IMessage/ScriptRunner.h"
#include "KivBrain/Tools/ToolCapability.h"
#include "KivUserDefaults/UserDefaults.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace kiv::brain {

// Which tools a turn answering a message from outside may use, by what they
// can do: recalling the assistant's memory, looking things up and making
// content. Nothing that reads the user's data, acts on the desktop, runs
// programs, starts agents, sends messages or changes settings, and nothing
// unclassified, so a family that declares no class is never offered.
struct BridgeToolPolicy {
    static bool allows(ToolCapability capability);
};

// Lets the user talk to the assistant from the phone's Messages app: polls
// the Messages database for new incoming iMessages, hands each one from an
// allowed sender to the reply handler, and sends a non-empty reply back.
// Polls never overlap; the handler and the send run inside the poll, one
// message at a time.
class IMessageBridge {
public:
    // Produces the reply to an allowed message; the turn it runs must offer
    // only the tools the policy allows.
    using Handler = std::function<std::optional<std::string>(const IMessageInbound& message, const BridgeToolPolicy& tools)>;

    static constexpr std::string_view enabledKey = "kiv.imessage.bridge.enabled";
    static constexpr std::string_view allowlistKey = "kiv.imessage.bridge.allowlist";
    static constexpr std::string_view lastSeenRowIDKey = "kiv.imessage.bridge.lastSeenRowID";
    static constexpr std::chrono::seconds pollInterval { 3 };
    static constexpr std::size_t logPreviewCharacters = 40;
    static constexpr std::size_t sendErrorCharacters = 200;

    struct Options {
        defaults::UserDefaults settings;
        std::shared_ptr<MessagesDatabase> database;
        std::shared_ptr<ScriptRunner> scripts;
    };

    explicit IMessageBridge(Options options);
    ~IMessageBridge();
    IMessageBridge(const IMessageBridge&) = delete;
    IMessageBridge& operator=(const IMessageBridge&) = delete;

    bool isEnabled() const;
    // Installs the handler (also while running); starts polling when the
    // switch is on and the bridge is not running yet.
    void start(Handler handler);
    // Ends polling; the handler stays installed.
    void stop();
    bool running() const;

    std::set<std::string> allowlist() const;
    // Nothing when no position was ever stored.
    std::optional<std::int64_t> storedLastSeenRowID() const;
    std::int64_t lastSeenRowID() const;
    void setLastSeenRowID(std::int64_t rowID);

    // One poll, as the polling thread runs it.
    void pollOnce();

    static std::string normalizeHandle(std::string_view handle);
    // The script that sends `text` to `handle` over the iMessage service.
    static std::string sendScript(std::string_view text, std::string_view handle);
    void send(const std::string& text, const std::string& handle);

private:
    void pollLoop(std::stop_token stop);
    void processMessage(const IMessageInbound& message, const std::set<std::string>& allowed);

    Options m_options;
    // Guards the handler and the running state; a poll runs under m_pollMutex only.
    mutable std::mutex m_mutex;
    std::mutex m_pollMutex;
    std::shared_ptr<const Handler> m_handler;
    std::jthread m_pollThread;
    bool m_running { false };
};

} // namespace kiv::brain
