/*
 * Answers the phone sync routes over the conversation store and returns complete HTTP responses as
 * strings. A request passes the token check first, then a table picks the handler by method and
 * path; a path outside the table yields nothing, which leaves it to the caller. Handlers that
 * touch conversations first ask whether the store can be served, then read the body or query, then
 * build JSON. Times and ids go out in one fixed form. The router itself keeps only the last push
 * time of each device, under a mutex.
 */
#include "KivSync/SyncRouter.h"

#include "KivBase/TokenRefusal.h"

#include "KivBase/Hash.h"
#include "KivBase/HttpReasons.h"
#include "KivBase/Time.h"
#include "KivConversation/ConversationStore.h"
#include "KivCrypto/Encoding.h"
#include "KivText/PercentEncoding.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace kiv::sync {

using conversation::ConversationStore;
using conversation::Timestamp;
using nlohmann::json;

namespace {

constexpr std::string_view kNoStore = "conversation store unavailable";
// These two limits are passed to the store when it lists conversations, for a full sync and a poll
// respectively.
constexpr std::size_t kFullSyncConversations = 1000;
constexpr std::size_t kPollConversations = 500;
// Pushed messages older than this, measured from the push's arrival, are not passed on to memory.
constexpr std::chrono::seconds kMemoryWindow { 300 };
// An unreadable time would otherwise read as the distant past: everything.
constexpr std::string_view kUnreadableSince = "Invalid 'since' (ISO-8601 time)";

// The earliest moment a phone can mean: "since" when it names none.
const time::TimePoint kDistantPast = time::TimePoint {};

Timestamp timestampOf(time::TimePoint moment)
{
    return time::unixSeconds(moment);
}

// The store holds only moments that were read within the clock's range;
// a damaged row reads as the distant past rather than as an overflow.
time::TimePoint momentOf(Timestamp timestamp) { return time::fromUnixSeconds(timestamp, "timestamp").value_or(kDistantPast); }

// The one spelling of an id in answers and logs. Full sync also looks up the phone's entries by
// it, so both uses must change together.
std::string canonicalID(const Uuid& id) { return text::asciiUppercased(id.text()); }

// Absent, not a string and not a UUID all give the same empty result, so a caller cannot tell them
// apart.
std::optional<Uuid> uuidMember(const json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return Uuid::parse(found->get<std::string>());
}

std::optional<std::string> stringMember(const json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// An unreadable time is treated like a missing one. A message with a garbled timestamp is
// therefore dated by the fallback instead of being refused, unlike "since", whose handlers answer
// 400.
time::TimePoint timeMember(const json& object, const char* key, time::TimePoint fallback)
{
    auto text = stringMember(object, key);
    if (!text)
        return fallback;
    return SyncRouter::readTime(*text).value_or(fallback);
}

// A body handed to the JSON reader only when it is within `limit` bytes.
json objectOf(std::string_view body, std::size_t limit)
{
    // Every refusal comes back as a null value, so callers need only test is_object. Parsing runs
    // with exceptions off; malformed text gives a discarded value, which is not an object either.
    if (body.empty() || body.size() > limit)
        return json();
    auto parsed = json::parse(body, nullptr, false);
    return parsed.is_object() ? parsed : json();
}

// A write conversation.db refused: a held file, a damaged one or a full disk
// is the person's to clear (503, with the fix); any other failure is the
// store's own.
std::string storeRefusal(const conversation::ConversationError& error)
{
    if (error.writeCause() == sqlite::WriteCause::other)
        return SyncRouter::jsonError(500, error.description());
    return SyncRouter::jsonError(503, error.writeRefusal(), error.writeFix());
}

// Dumping throws when a string is not valid UTF-8. The fallback is then sent with the same status
// 200, so it has to be valid JSON that still suits the route.
std::string okResponse(const json& body, std::string_view fallback)
{
    std::string text;
    try {
        text = body.dump();
    } catch (const json::exception&) {
        text = std::string(fallback);
    }
    return SyncRouter::jsonResponse(text, 200);
}

} // namespace

SyncRouter::SyncRouter(SyncServices services)
    : m_services(std::move(services))
{
}

// The injected clock wins when there is one; the rate limit, default dates and server times all
// follow it.
time::TimePoint SyncRouter::now() const { return m_services.now ? m_services.now() : time::Clock::now(); }

void SyncRouter::log(const std::string& line) const
{
    if (m_services.log)
        m_services.log(line);
}

std::optional<std::string> SyncRouter::route(std::string_view method, std::string_view path, std::string_view body,
    const std::optional<std::string>& bearer, const std::optional<std::string>& gatewayToken, const TokenVerifier& verifier)
{
    // The token is checked before the path, so a bad token gets 401 even for a path this router
    // does not serve. An empty result from the check means the caller is admitted.
    if (auto rejected = authReject(bearer, gatewayToken, verifier))
        return rejected;
    auto [bare, query] = splitPathAndQuery(path);
    // Method and path must match exactly, case included, with the query already cut off:
    // "/v1/sync/poll?since=x" matches the poll row, "/v1/sync/poll/" does not.
    for (const auto& row : syncRoutes())
        if (row.method == method && row.path == bare)
            return row.answer(*this, { body, deviceOf(bearer.value_or("")), query });
    return std::nullopt;
}

// The single list of routes: dispatch and routeSignatures both read it, so a new row is served and
// reported together. Each lambda passes on only the parts of the call its handler uses.
const std::vector<SyncRouter::Route>& SyncRouter::syncRoutes()
{
    static const std::vector<Route> routes {
        { "POST", "/v1/sync/messages", [](SyncRouter& router, const Call& call) { return router.handleMessagesPush(call.body, call.device); } },
        { "POST", "/v1/sync/conversation", [](SyncRouter& router, const Call& call) { return router.handleConversationUpsert(call.body); } },
        { "POST", "/v1/sync/full", [](SyncRouter& router, const Call& call) { return router.handleFullSync(call.body, call.device); } },
        { "GET", "/v1/sync/poll", [](SyncRouter& router, const Call& call) { return router.handlePoll(call.query); } },
        { "PUT", "/v1/sync/settings", [](SyncRouter& router, const Call&) { return router.handleSettingsAck(); } },
        { "GET", "/v1/sync/services", [](SyncRouter& router, const Call&) { return router.handleServicesAck(); } },
    };
    return routes;
}

std::vector<SyncRouteSignature> SyncRouter::routeSignatures()
{
    std::vector<SyncRouteSignature> signatures;
    for (const auto& row : syncRoutes())
        signatures.push_back({ std::string(row.method), std::string(row.path) });
    return signatures;
}

// The result keys the push window and names the device in the log. Without a known device id it is
// the first 12 hex digits of the digest, which stay the same for the same token.
std::string SyncRouter::deviceOf(const std::string& token) const
{
    if (m_services.deviceIDForToken)
        if (auto id = m_services.deviceIDForToken(token))
            return *id;
    // Never the token itself: a log line or a key in memory names its digest.
    return base::sha256Hex(token).substr(0, 12);
}

std::optional<std::string> SyncRouter::authReject(const std::optional<std::string>& token, const std::optional<std::string>& expected,
    const TokenVerifier& verifier)
{
    // Once pairing runs, a paired device's token opens these routes and the
    // gateway token does not; before, the gateway token alone.
    const auto taken = verifier ? base::RouteToken::pairedDevice : base::RouteToken::gatewayOrDevice;
    const bool configured = expected && !expected->empty();
    const auto state = configured ? base::GatewayTokenState::set : base::GatewayTokenState::unset;
    // The flag tells the refusal text whether a token was sent at all, so "none given" and "not
    // accepted" can be worded apart.
    const auto refused = [taken, state](bool sent) { return jsonResponse(base::tokenRefusalBody(taken, sent, state), 401); };
    if (verifier) {
        if (!token || token->empty())
            return refused(false);
        return verifier(*token) ? std::nullopt : std::optional(refused(true));
    }
    if (!token)
        return refused(false);
    // With no gateway token configured, the test stops before the comparison and refuses every
    // token. The comparison takes constant time so that its duration does not reveal how much of a
    // guess was right.
    return configured && crypto::constantTimeEquals(*token, *expected) ? std::nullopt : std::optional(refused(true));
}

// Splits at the first "?". For "/p?a=1=2&b=&c&a=%20x" the path is "/p" and the query holds just
// "a" with the value " x": "b" has no value, "c" has no equals sign, and the later "a" replaces
// "1=2".
std::pair<std::string, QueryMap> SyncRouter::splitPathAndQuery(std::string_view rawPath)
{
    const auto mark = rawPath.find('?');
    if (mark == std::string_view::npos)
        return { std::string(rawPath), {} };
    QueryMap query;
    for (auto piece : text::split(rawPath.substr(mark + 1), '&')) {
        const auto equals = piece.find('=');
        if (piece.empty() || equals == std::string::npos || equals == 0 || equals + 1 == piece.size())
            continue;
        // Only the value is percent-decoded; the key is stored as sent.
        query[std::string(piece.substr(0, equals))] = text::percentDecodedOrRaw(piece.substr(equals + 1));
    }
    return { std::string(rawPath.substr(0, mark)), std::move(query) };
}

// Content-Length counts bytes, not characters, which is what HTTP needs for UTF-8 text. The blank
// line after the headers marks where the body starts.
std::string SyncRouter::jsonResponse(std::string_view body, int status)
{
    return base::httpStatusLine(status) + "Content-Type: application/json\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

std::string SyncRouter::jsonError(int status, std::string_view message, std::optional<std::string_view> fix)
{
    std::string body;
    try {
        json answer { { "error", message } };
        if (fix)
            answer["fix"] = *fix;
        body = answer.dump();
    } catch (const json::exception&) {
        // A message that is not valid UTF-8 cannot be dumped. The caller still gets the intended
        // status, with this fixed body.
        body = R"({"error":"unknown"})";
    }
    return jsonResponse(body, status);
}

// Handlers call this before they use the store pointer, since an empty result is what tells them
// the pointer is set. A reason supplied by the service goes out ahead of the general message.
std::optional<std::string> SyncRouter::unservedStore() const
{
    auto fields = m_services.unservedStore ? m_services.unservedStore() : std::nullopt;
    // Invalid UTF-8 is replaced here instead of throwing, so the reason still reaches the phone.
    if (fields)
        return jsonResponse(fields->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), 503);
    if (!m_services.store)
        return jsonError(503, kNoStore);
    return std::nullopt;
}

std::string SyncRouter::writeTime(time::TimePoint moment) { return time::iso8601(moment, time::Precision::milliseconds); }

std::optional<time::TimePoint> SyncRouter::readTime(std::string_view text)
{
    auto parsed = time::parseIso8601(text);
    return parsed ? std::optional(*parsed) : std::nullopt;
}

json SyncRouter::buildSyncConv(const conversation::Conversation& conversation, const std::vector<conversation::Turn>& turns)
{
    json messages = json::array();
    for (const auto& turn : turns)
        messages.push_back({ { "content", turn.content }, { "id", canonicalID(turn.id) }, { "role", conversation::roleText(turn.role) },
            { "timestamp", writeTime(momentOf(turn.createdAt)) } });
    std::string agent;
    // The conversation is labelled with the agent of the last turn that names one. Agents A, none,
    // B, none give B; with no agent at all the label is an empty string, and id and name are the
    // same text.
    for (auto turn = turns.rbegin(); turn != turns.rend(); ++turn) {
        if (turn->agentId) {
            agent = *turn->agentId;
            break;
        }
    }
    return json { { "agentID", agent }, { "agentName", agent }, { "createdAt", writeTime(momentOf(conversation.createdAt)) },
        { "id", canonicalID(conversation.id) }, { "isPinned", conversation.isPinned }, { "messages", std::move(messages) },
        { "title", conversation.title.value_or("") }, { "updatedAt", writeTime(momentOf(conversation.updatedAt)) } };
}

bool SyncRouter::takePushWindow(const std::string& pusher, time::TimePoint moment)
{
    // Check and update share one lock, so two simultaneous pushes from one device cannot both
    // pass.
    std::lock_guard lock(m_windowMutex);
    auto last = m_lastPushAt.find(pusher);
    // A refused push does not move the window. With 5 seconds, pushes at 0, 3 and 5 are accepted,
    // refused and accepted, because the end of the window is already outside it.
    if (last != m_lastPushAt.end() && moment < last->second + kPushWindow)
        return false;
    m_lastPushAt[pusher] = moment;
    return true;
}

std::string SyncRouter::handleMessagesPush(std::string_view body, const std::string& pusher)
{
    auto& store = m_services.store;
    if (auto unserved = unservedStore())
        return *unserved;
    const auto moment = now();
    // The window is claimed before the body is read, so a push that is then refused as malformed
    // uses it up too.
    if (!takePushWindow(pusher, moment))
        return jsonError(429, "Sync rate limited — max 1 push per 5 seconds");
    const auto request = objectOf(body, kMaxLargeBody);
    // The empty iterator only fills the slot when there is no object; the test below stops at
    // is_object and does not look at it.
    const auto messages = request.is_object() ? request.find("messages") : json::const_iterator {};
    if (!request.is_object() || messages == request.end() || !messages->is_array()
        || !std::ranges::all_of(*messages, [](const json& message) { return message.is_object(); }))
        return jsonError(400, "Missing 'messages' array in body");
    if (messages->size() > kMaxMessagesPerPush)
        return jsonError(400, "Max 100 messages per request");

    // Ids are gathered first so that the store is asked once for the whole push. Messages without
    // a usable id are left out here and counted as errors in the loop below.
    std::vector<Uuid> ids;
    for (const auto& message : *messages)
        if (auto id = uuidMember(message, "id"))
            ids.push_back(*id);
    const auto stored = store->existingTurnIDs(ids).value_or(std::set<Uuid> {});

    int accepted = 0;
    int duplicates = 0;
    int errors = 0;
    // A message that gets through adds to exactly one counter, so in a 200 answer the three sum to
    // the number sent.
    for (const auto& message : *messages) {
        const auto id = uuidMember(message, "id");
        const auto role = stringMember(message, "role");
        const auto content = stringMember(message, "content");
        // Only what a person and the assistant said is taken from a device:
        // a pushed system turn would steer later prompts.
        const auto parsedRole = role ? conversation::roleFromText(*role) : std::nullopt;
        if (!id || !parsedRole || *parsedRole == conversation::Role::system || !content) {
            ++errors;
            continue;
        }
        // This comes before the session check, so a turn already stored counts as a duplicate even
        // when it is sent again without a session id.
        if (stored.contains(*id)) {
            ++duplicates;
            continue;
        }
        const auto session = uuidMember(message, "session_id");
        if (!session) {
            ++errors;
            continue;
        }
        conversation::Turn turn { .id = *id, .conversationId = *session, .role = *parsedRole, .content = *content };
        turn.agentId = stringMember(message, "agent_id");
        // A missing or unreadable timestamp dates the turn by the push's arrival.
        turn.createdAt = timestampOf(timeMember(message, "timestamp", moment));
        if (auto surface = stringMember(message, "surface"); surface && !surface->empty())
            turn.surface = *surface;
        // The file refuses every later turn too: the push stops here and the
        // phone sends it again, its stored turns then counted as duplicates.
        if (auto appended = store->appendTurn(turn); !appended)
            return storeRefusal(appended.error());
        ++accepted;
    }
    // A push that adds nothing new, such as a full resend, does not feed memory.
    if (accepted > 0)
        rememberRecentExchanges(*messages, moment);
    return okResponse(json { { "accepted", accepted }, { "duplicates", duplicates }, { "errors", errors }, { "rejected", 0 },
                          { "server_time", writeTime(now()) } },
        R"({"accepted":0})");
}

// Pairs user messages with the assistant replies that follow them, in the order of the array, and
// hands on the last few pairs. Nothing happens when no memory service is set.
void SyncRouter::rememberRecentExchanges(const json& messages, time::TimePoint moment) const
{
    if (!m_services.rememberExchange)
        return;
    struct Exchange {
        std::string user, assistant, model;
    };
    std::vector<Exchange> exchanges;
    std::optional<std::pair<std::string, std::string>> pendingUser; // content, model
    const auto cutOff = moment - kMemoryWindow;
    for (const auto& message : messages) {
        const auto role = stringMember(message, "role");
        const auto content = stringMember(message, "content");
        // A message exactly 300 seconds old is still taken, and one without a readable time counts
        // as just arrived.
        if (!role || !content || timeMember(message, "timestamp", moment) < cutOff)
            continue;
        if (*role == "user") {
            // A second user message in a row replaces the first, so the reply is paired with the
            // nearest question. The model name comes from the user message, not from the reply.
            pendingUser = std::pair { *content, stringMember(message, "model").value_or("") };
        } else if (*role == "assistant" && pendingUser) {
            exchanges.push_back({ pendingUser->first, *content, pendingUser->second });
            // Cleared so that a second reply in a row does not repeat the same question.
            pendingUser.reset();
        }
    }
    // At most the last three pairs are kept: of five, the third, fourth and fifth, passed on
    // oldest first.
    const auto first = exchanges.size() > 3 ? exchanges.end() - 3 : exchanges.begin();
    for (auto exchange = first; exchange != exchanges.end(); ++exchange)
        m_services.rememberExchange(exchange->user, exchange->assistant, exchange->model.empty() ? "unknown" : exchange->model);
}

std::string SyncRouter::handleConversationUpsert(std::string_view body)
{
    auto& store = m_services.store;
    if (auto unserved = unservedStore())
        return *unserved;
    const auto request = objectOf(body, kMaxSmallBody);
    const auto id = request.is_object() ? uuidMember(request, "id") : std::nullopt;
    if (!id)
        return jsonError(400, "Missing or invalid 'id' (UUID)");
    // One moment serves as the default for both dates and as the server time, so a new
    // conversation sent without dates agrees with its answer.
    const auto moment = now();
    auto upserted = store->upsertConversationForSync(*id, stringMember(request, "title"), timestampOf(timeMember(request, "started_at", moment)),
        timestampOf(timeMember(request, "last_activity", moment)));
    if (!upserted)
        return storeRefusal(upserted.error());
    return okResponse(json { { "id", canonicalID(upserted->conversation.id) }, { "server_time", writeTime(moment) },
                          { "status", conversation::syncUpsertStatusText(upserted->status) } },
        R"({"status":"ok"})");
}

// Applies the phone's deletions, then answers with the conversations in which the server is ahead
// of what the phone says it holds. The order matters: the list is read after the deletions, so a
// conversation just removed is not sent back.
std::string SyncRouter::handleFullSync(std::string_view body, const std::string& device)
{
    auto& store = m_services.store;
    if (auto unserved = unservedStore())
        return *unserved;
    const auto request = objectOf(body, kMaxLargeBody);
    if (!request.is_object())
        return jsonError(400, "Missing JSON body");
    auto since = kDistantPast;
    // An absent or null "since" means everything. Any other value that is not a readable time is
    // refused rather than widened to everything.
    if (auto given = request.find("since"); given != request.end() && !given->is_null()) {
        auto read = given->is_string() ? SyncRouter::readTime(given->get<std::string>()) : std::nullopt;
        if (!read)
            return jsonError(400, kUnreadableSince);
        since = *read;
    }

    // What the phone reports for one conversation: its last change and how many messages it has.
    struct Held {
        time::TimePoint updatedAt;
        std::int64_t messageCount = 0;
    };
    std::map<std::string, Held> phone;
    if (auto held = request.find("conversations"); held != request.end() && held->is_array()) {
        for (const auto& entry : *held) {
            auto id = entry.is_object() ? stringMember(entry, "id") : std::nullopt;
            if (!id)
                continue;
            // The camelCase name wins when it holds a string, even an unreadable one; otherwise
            // the snake_case name is tried. No readable time means the distant past, which makes
            // the server's copy look newer.
            auto updated = stringMember(entry, "updatedAt") ? timeMember(entry, "updatedAt", kDistantPast) : timeMember(entry, "updated_at", kDistantPast);
            auto count = entry.contains("messageCount") && entry["messageCount"].is_number_integer() ? entry["messageCount"]
                : entry.contains("message_count") && entry["message_count"].is_number_integer()     ? entry["message_count"]
                                                                                                      : json(0);
            // Of two entries with the same id, the later one stands.
            phone[*id] = { updated, count.get<std::int64_t>() };
        }
    }

    // A list is taken only when every element is a string. An empty camelCase list still counts as
    // given and hides the snake_case one; a malformed one lets the snake_case one be tried.
    auto isIdList = [](const json& value) { return value.is_array() && std::ranges::all_of(value, [](const json& id) { return id.is_string(); }); };
    json deletions = json::array();
    if (auto camel = request.find("deletedConversations"); camel != request.end() && isIdList(*camel))
        deletions = *camel;
    else if (auto snake = request.find("deleted_conversations"); snake != request.end() && isIdList(*snake))
        deletions = *snake;
    std::size_t deleted = 0;
    for (const auto& entry : deletions) {
        // The cap counts readable ids, known to the store or not; unreadable ones are free. Ids
        // past the cap are left untouched in this request.
        if (deleted == kMaxDeletionsPerSync)
            break;
        auto id = Uuid::parse(entry.get<std::string>());
        if (!id)
            continue;
        ++deleted;
        auto known = store->conversation(*id);
        if (!known)
            return storeRefusal(known.error());
        // Already gone is no error. After a refusal halfway through, a repeated request passes the
        // earlier deletions here and carries on.
        if (!*known)
            continue;
        // Answered as synced, a refused deletion would be dropped by the
        // phone and the conversation come back to it.
        if (auto removed = store->deleteConversation(*id); !removed)
            return storeRefusal(removed.error());
        log("[Sync] device " + device + " deleted conversation " + canonicalID(*id));
    }

    const auto moment = now();
    auto conversations = store->conversations(kFullSyncConversations);
    if (!conversations)
        return jsonError(500, conversations.error().description());
    // Collecting the ids lets one store call fetch the turns of all the conversations.
    std::vector<Uuid> ids;
    for (const auto& conversation : *conversations)
        ids.push_back(conversation.id);
    const auto turns = store->turnsOfConversations(ids).value_or(std::map<Uuid, std::vector<conversation::Turn>> {});
    // Gives the reference below something lasting to bind to when a conversation has no turns.
    static const std::vector<conversation::Turn> none;

    json updated = json::array();
    for (const auto& conversation : *conversations) {
        const auto found = turns.find(conversation.id);
        const auto& list = found == turns.end() ? none : found->second;
        const auto serverUpdated = momentOf(conversation.updatedAt);
        bool selected = false;
        // For a conversation the phone lists, "since" plays no part: a newer time or a higher
        // message count selects it. With equal times, 4 messages on the phone and 5 here, it is
        // sent because 4 is less than 5. One the phone does not list is sent only if it changed
        // after "since".
        if (auto held = phone.find(canonicalID(conversation.id)); held != phone.end())
            selected = serverUpdated > held->second.updatedAt || held->second.messageCount < static_cast<std::int64_t>(list.size());
        else
            selected = serverUpdated > since;
        if (selected)
            updated.push_back(buildSyncConv(conversation, list));
    }
    // Apart from the server time and the updated conversations, these members are fixed empty
    // values that do not depend on the request. Deletions that were applied are not echoed.
    return okResponse(json { { "deletedConversations", json::array() },
                          { "mainline", { { "active_conversations", 0 }, { "conversations", json::array() }, { "superhighway", json::object() }, { "total_handoffs", 0 } } },
                          { "requestFullConversations", json::array() }, { "serverTime", writeTime(moment) }, { "updatedAgents", json::array() },
                          { "updatedConversations", std::move(updated) } },
        R"({"updatedConversations":[]})");
}

std::string SyncRouter::handlePoll(const QueryMap& query)
{
    auto& store = m_services.store;
    if (auto unserved = unservedStore())
        return *unserved;
    auto since = kDistantPast;
    // Without "since" the poll starts from the distant past; one that cannot be read is refused,
    // as in a full sync.
    if (auto given = query.find("since"); given != query.end()) {
        auto read = readTime(given->second);
        if (!read)
            return jsonError(400, kUnreadableSince);
        since = *read;
    }
    // The value is a comma-separated list whose blank entries are dropped: "phone, ,web" gives
    // "phone" and "web".
    std::set<std::string> surfaces;
    if (auto given = query.find("surfaces"); given != query.end())
        for (const auto& name : text::split(given->second, ','))
            if (auto trimmed = text::trimmedHorizontalSpace(name); !trimmed.empty())
                surfaces.emplace(trimmed);
    // Taken before the list is read, so the server time does not claim to cover changes that
    // arrive during the read.
    const auto moment = now();
    auto conversations = store->conversations(kPollConversations);
    if (!conversations)
        return jsonError(500, conversations.error().description());
    json changed = json::array();
    for (const auto& conversation : *conversations) {
        // Strictly later: a conversation changed exactly at "since" is not sent again.
        if (!(momentOf(conversation.updatedAt) > since))
            continue;
        // An empty set is passed as no filter at all. A changed conversation is reported even when
        // the filter leaves it without messages.
        auto turns = store->turns(conversation.id, surfaces.empty() ? std::nullopt : std::optional(surfaces));
        changed.push_back(buildSyncConv(conversation, turns.value_or(std::vector<conversation::Turn> {})));
    }
    return okResponse(json { { "conversations", std::move(changed) }, { "deletedConversations", json::array() },
                          { "deletedMessageFingerprints", json::array() }, { "serverTime", writeTime(moment) }, { "settingsChanged", false } },
        R"({"conversations":[]})");
}

// Applies nothing and does not read the request; the answer reports zero settings applied. The
// store is not consulted, so this works while it is unavailable.
std::string SyncRouter::handleSettingsAck()
{
    return okResponse(json { { "applied", json::array() }, { "count", 0 }, { "server_time", writeTime(now()) } }, R"({"applied":[],"count":0})");
}

// Answers with empty services and keys, and like the settings answer needs no store.
std::string SyncRouter::handleServicesAck()
{
    return okResponse(json { { "api_keys", json::object() }, { "server_time", writeTime(now()) }, { "services", json::object() } },
        R"({"services":{},"api_keys":{}})");
}

} // namespace kiv::sync
