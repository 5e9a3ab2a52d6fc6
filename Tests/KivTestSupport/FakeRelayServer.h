#pragma once

#include "KivBase/NlohmannJson.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::test {

// A mesh relay on 127.0.0.1 speaking the relay's WebSocket protocol: a node
// signs in with "relay-auth" (its signature and node id are checked, and
// the answer can be scripted), then every "relay-forward" it sends goes, as
// it came, to the signed-in node its "to" names. Plain ws://, or wss://
// with a fresh self-signed certificate.
class FakeRelayServer {
public:
    enum class Transport {
        plain,
        tls,
    };

    // What the relay does with one sign-in, in the order they arrive.
    struct SignInAnswer {
        enum class Action {
            // A "relay-auth-result" with `ok` and `reason`.
            answer,
            // Nothing at all; the connection stays open.
            silence,
        };
        Action action { Action::answer };
        bool ok { true };
        std::optional<std::string> reason;
        // The result goes out as a text message instead of a binary one.
        bool asText { false };
    };

    // Sees every forward message before it is passed on: the text to pass
    // on instead, or nothing to drop it.
    using ForwardFilter = std::function<std::optional<std::string>(const std::string& message)>;

    explicit FakeRelayServer(Transport transport = Transport::plain);
    ~FakeRelayServer();
    FakeRelayServer(const FakeRelayServer&) = delete;
    FakeRelayServer& operator=(const FakeRelayServer&) = delete;

    // "ws://127.0.0.1:<port>/relay" (or wss://).
    std::string url() const;
    // The certificate a wss:// client must trust.
    std::string certificatePem() const;

    // Queued answers are used before the relay's own check.
    void scriptSignIns(std::vector<SignInAnswer> answers);
    void setForwardFilter(ForwardFilter filter);

    // Every "relay-auth" received, parsed, with "connection" added: the
    // number of the connection it came on, from 1.
    std::vector<nlohmann::json> signIns() const;
    // Every forward message received from signed-in nodes, as sent.
    std::vector<std::string> forwards() const;
    // Close codes of close frames the clients sent.
    std::vector<int> closeCodes() const;
    bool isSignedIn(std::string_view nodeID) const;

    // Sends a raw message to a signed-in node; false when it is not.
    bool deliver(std::string_view nodeID, std::string message);
    // Drops every connection without a close frame.
    void dropConnections();

    // Waits until `condition` holds, re-checked on every change; false when
    // it still does not after `limit`, so a broken test fails instead of
    // hanging.
    bool waitUntil(const std::function<bool(const FakeRelayServer&)>& condition,
        std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kiv::test
