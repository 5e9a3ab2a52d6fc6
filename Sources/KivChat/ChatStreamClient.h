#pragma once

#include "KivBase/Channel.h"
#include "KivBase/Error.h"
#include "KivBase/Json.h"
#include "KivChat/ChatStreamEvent.h"
#include "KivHttp/CancellationToken.h"
#include "KivHttp/HttpClient.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv::chat {

struct WireAttachment {
    std::string id;
    std::string filename;
    std::string kind;
    std::string mimeType;
    std::optional<std::string> dataBase64;
    std::optional<std::string> referenceURL;
    std::int64_t originalSize { 0 };
    bool wasShrunk { false };
};

struct WireMessage {
    std::string role;
    std::string content;
    std::optional<std::vector<WireAttachment>> attachments;
};

// One running chat request. Events arrive in the order the gateway sent
// them and are buffered without limit; dropping the stream aborts the request.
class ChatStream {
public:
    ~ChatStream();
    ChatStream(const ChatStream&) = delete;
    ChatStream& operator=(const ChatStream&) = delete;

    // The next event; nothing once the stream has ended (or `stop` is
    // requested). After the end, `failure` tells a transport error apart
    // from a normal end.
    std::optional<ChatStreamServerEvent> next(std::stop_token stop = {});
    std::optional<Error> failure() const;
    // Whether the failure was the client's limit on the whole turn.
    bool ranOutOfTime() const;
    // The answer's HTTP status; 0 until its head has arrived, and without one.
    int status() const;

private:
    friend class ChatStreamClient;
    ChatStream() = default;

    Channel<ChatStreamServerEvent> m_events;
    std::shared_ptr<http::CancellationToken> m_cancellation { http::CancellationToken::create() };
    mutable std::mutex m_mutex;
    std::optional<Error> m_failure;
    bool m_ranOutOfTime { false };
    int m_status { 0 };
    std::jthread m_worker;
};

// The desktop's client of the gateway's streaming chat route. Keeps no state
// between calls, so several streams may run at once.
class ChatStreamClient {
public:
    // The longest silence on an open stream before the request fails. A turn
    // with slow tools may run long, so the whole turn only has a generous cap.
    static constexpr std::chrono::seconds kIdleTimeout { 60 };
    static constexpr std::chrono::hours kTurnLimit { 24 };
    // Longer bodies of a failed request are not read further.
    static constexpr std::size_t kErrorBodyChars = 2048;
    // The gateway refuses larger request bodies, so the oldest history goes first.
    static constexpr std::size_t kMaxRequestBodyBytes = 32 * 1024 * 1024;

    static constexpr std::string_view kDesktopClient = "desktop";

    // Who a request speaks for and how long its turn may last.
    struct Options {
        // The body's "client": the gateway picks the turn's source from it.
        std::string client { kDesktopClient };
        // Sent as a bearer token when present.
        std::optional<std::string> bearerToken {};
        std::chrono::milliseconds turnLimit { kTurnLimit };
    };

    ChatStreamClient(std::string baseURL, const http::HttpClient& client);
    ChatStreamClient(std::string baseURL, const http::HttpClient& client, Options options);
    // The base URL read at each turn, for a client made before the gateway
    // knows the port it listens on.
    ChatStreamClient(std::function<std::string()> baseURL, const http::HttpClient& client);
    ChatStreamClient(std::function<std::string()> baseURL, const http::HttpClient& client, Options options);

    // Whose line a turn carries: the person's at this window, or one this
    // program relays for another device, which the gateway gives only what
    // that device's own turn would get.
    enum class LineSender { window, relayed };

    // `conversationId` names the conversation the turn belongs to, so the
    // gateway counts the turn's cost under it.
    std::unique_ptr<ChatStream> stream(std::optional<std::string> agentId, std::vector<WireMessage> messages,
        std::optional<std::string> conversationId = std::nullopt, LineSender sender = LineSender::window) const;

    // The request body; drops the oldest messages (never the last) while the
    // body would exceed `maxBytes`.
    static std::string requestBody(const std::optional<std::string>& agentId, const std::vector<WireMessage>& messages,
        const std::optional<std::string>& conversationId = std::nullopt, std::size_t maxBytes = kMaxRequestBodyBytes,
        std::string_view client = kDesktopClient);
    // One line of the event stream; nothing for a line that is not an event.
    static std::optional<ChatStreamServerEvent> parseLine(std::string_view line);
    static std::optional<ModelSuggestion> parseSuggestion(const json::Value& object);

private:
    void run(ChatStream& stream, std::string body, LineSender sender) const;

    std::function<std::string()> m_baseURL;
    const http::HttpClient& m_client;
    Options m_options;
};

} // namespace kiv::chat
