#pragma once

#include "KivBase/Time.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::conversation {
class ConversationStore;
struct Conversation;
struct Turn;
} // namespace kiv::conversation

// The companion's conversation sync under "/v1/sync/": a paired phone pushes
// the messages it made, creates conversations, and asks for what changed on
// this computer. Every answer is a complete HTTP response.
namespace kiv::sync {

using QueryMap = std::map<std::string, std::string>;

struct SyncServices {
    // While `unservedStore` names its file's state ({"error", "file",
    // "cause", "fix"}), a state no call of the file can get past, the store
    // routes answer 503 with it; absent, with it or "conversation store
    // unavailable" when it says nothing.
    std::shared_ptr<conversation::ConversationStore> store;
    std::function<std::optional<nlohmann::json>()> unservedStore;
    // Queues one exchange (user text, assistant text, model) for memory.
    std::function<void(const std::string& user, const std::string& assistant, const std::string& model)> rememberExchange;
    // The paired device a token belongs to, for the log; its digest otherwise.
    std::function<std::optional<std::string>(const std::string& token)> deviceIDForToken;
    std::function<void(const std::string& line)> log;
    std::function<time::TimePoint()> now;
};

// One route of the sync router as a caller sends it.
struct SyncRouteSignature {
    std::string method;
    std::string path;

    friend bool operator==(const SyncRouteSignature&, const SyncRouteSignature&) = default;
};

class SyncRouter {
public:
    using TokenVerifier = std::function<bool(const std::string& token)>;

    static constexpr std::size_t kMaxMessagesPerPush = 100;
    static constexpr std::size_t kMaxDeletionsPerSync = 1000;
    static constexpr std::size_t kMaxLargeBody = 8 * 1024 * 1024;
    static constexpr std::size_t kMaxSmallBody = 64 * 1024;
    static constexpr std::chrono::milliseconds kPushWindow { 5000 };

    explicit SyncRouter(SyncServices services);

    // The whole response, or nothing when no sync route matches (the
    // gateway's 404 follows). The caller is authenticated first, by the
    // bearer token the gateway's reader found in its head, so an unknown
    // path without a token is refused too.
    std::optional<std::string> route(std::string_view method, std::string_view path, std::string_view body, const std::optional<std::string>& bearer,
        const std::optional<std::string>& gatewayToken, const TokenVerifier& verifier);
    // Every route `route` serves, from the table it answers through.
    static std::vector<SyncRouteSignature> routeSignatures();

    // A rejection, or nothing when the caller may go on. With a verifier it
    // alone decides; the gateway token counts only without one.
    static std::optional<std::string> authReject(const std::optional<std::string>& bearer, const std::optional<std::string>& expected,
        const TokenVerifier& verifier);
    static std::pair<std::string, QueryMap> splitPathAndQuery(std::string_view rawPath);
    static std::string jsonResponse(std::string_view body, int status);
    // `{"error": message}`, with the person's `fix` beside it when there is one.
    static std::string jsonError(int status, std::string_view message, std::optional<std::string_view> fix = std::nullopt);
    // 503 for a road that needs the store while its file cannot serve (the
    // open found it read-only, a directory, ...) or there is none; nothing
    // while it serves.
    std::optional<std::string> unservedStore() const;
    static std::string writeTime(time::TimePoint moment);
    // With or without a fraction, any designator or offset; nothing otherwise.
    static std::optional<time::TimePoint> readTime(std::string_view text);
    static nlohmann::json buildSyncConv(const conversation::Conversation& conversation, const std::vector<conversation::Turn>& turns);

    // `pusher` names the caller for the push window: each device has its own.
    std::string handleMessagesPush(std::string_view body, const std::string& pusher);
    std::string handleConversationUpsert(std::string_view body);
    std::string handleFullSync(std::string_view body, const std::string& device);
    std::string handlePoll(const QueryMap& query);
    std::string handleSettingsAck();
    std::string handleServicesAck();

private:
    struct Call {
        std::string_view body;
        std::string device;
        const QueryMap& query;
    };
    struct Route {
        std::string_view method;
        std::string_view path;
        std::string (*answer)(SyncRouter& router, const Call& call);
    };
    static const std::vector<Route>& syncRoutes();

    time::TimePoint now() const;
    std::string deviceOf(const std::string& token) const;
    void log(const std::string& line) const;
    bool takePushWindow(const std::string& pusher, time::TimePoint now);
    void rememberRecentExchanges(const nlohmann::json& messages, time::TimePoint now) const;

    SyncServices m_services;
    std::mutex m_windowMutex;
    std::map<std::string, time::TimePoint> m_lastPushAt;
};

} // namespace kiv::sync
