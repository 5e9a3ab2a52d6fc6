/*
 * Streams conversation turns from the event bus to a client as server-sent events. handle writes
 * the response head and an "open" event, then starts a Session that subscribes to the bus. News
 * from the bus and a drained writer both lead to pump, which moves turns from the subscription to
 * the writer until enough bytes are queued. The subscription pointer doubles as the sign of life:
 * once it is reset, pump and the heartbeat do nothing more. The target parser and the event
 * helpers stand apart from the session and keep no state.
 */
#include "KivBrain/Routes/SyncStreamRoute.h"

#include "KivBase/Time.h"
#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/StreamWriterSocket.h"
#include "KivBrain/Routes/HealthRoutes.h"
#include "KivConversation/TurnEventBus.h"
#include "KivText/Text.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cmath>
#include <ctime>

namespace kiv::brain::syncstreamroute {

namespace {

namespace asio = boost::asio;

// The route takes no more turns from the bus while this much is still unsent:
// a slow client then loses the oldest turns at the bus, as every slow
// subscriber does, instead of piling them up here.
constexpr std::size_t takeTurnsBelowQueuedBytes = 65536;

bool presentAndNonEmpty(const std::optional<std::string>& text)
{
    return text && !text->empty();
}

// One client's stream. It lives while its heartbeat is pending; the writer
// and the bus reach it only weakly.
class Session : public std::enable_shared_from_this<Session> {
public:
    // The timer takes its executor from m_writer, so m_writer must stay declared before
    // m_heartbeat; members are initialised in the order of declaration.
    Session(std::shared_ptr<StreamWriter> writer, std::optional<std::set<std::string>> filter, std::chrono::milliseconds heartbeatInterval)
        : m_writer(std::move(writer))
        , m_filter(std::move(filter))
        , m_heartbeatInterval(heartbeatInterval)
        , m_heartbeat(m_writer->socket().executor)
    {
    }

    // Needs a session already owned by a shared_ptr, since weak_from_this gives an empty pointer
    // otherwise, as it would in the constructor.
    void start(conversation::TurnEventBus& bus)
    {
        std::weak_ptr<Session> weak = weak_from_this();
        m_writer->setCloseHandler([weak] {
            if (auto self = weak.lock())
                self->stop();
        });
        m_writer->setDrainHandler([weak] {
            if (auto self = weak.lock())
                self->pump();
        });
        // With the writer already closed there is no subscription and no timer, so the session
        // ends when handle lets go of it.
        if (!m_writer->isOpen())
            return;
        m_turns = bus.subscribe();
        // Runs on the publisher's thread inside the bus: only hand the news on.
        m_turns->setWakeup([weak, executor = m_writer->socket().executor] {
            asio::post(executor, [weak] {
                if (auto self = weak.lock())
                    self->pump();
            });
        });
        // The timer is armed before the first pump, so that if pump finds the stream finished,
        // stop can cancel it. That pump also picks up turns that came in between subscribing and
        // setting the wakeup.
        armHeartbeat();
        pump();
    }

private:
    void armHeartbeat()
    {
        m_heartbeat.expires_after(m_heartbeatInterval);
        // This handler's strong pointer is what keeps the session alive after handle returns. The
        // error code is ignored because cancelling also runs the handler; an empty m_turns then
        // tells it to return, which releases the session.
        m_heartbeat.async_wait([self = shared_from_this()](const boost::system::error_code&) {
            if (!self->m_turns)
                return;
            self->m_writer->write(std::string(heartbeatComment));
            // A failed write has stopped the session already.
            if (self->m_turns)
                self->armHeartbeat();
        });
    }

    void pump()
    {
        // The limit is tested before a turn is taken, so one turn may carry the queue past 65536
        // bytes. m_turns is tested again on each round because a write can close the connection
        // and run stop in the middle of the loop.
        while (m_turns && m_writer->queuedBytes() < takeTurnsBelowQueuedBytes) {
            auto turn = m_turns->tryNext();
            if (!turn)
                break;
            if (!passesFilter(*turn, m_filter))
                continue;
            if (auto text = event(encode(*turn)))
                m_writer->write(std::move(*text));
        }
        if (m_turns && m_turns->isFinished())
            end();
    }

    void end()
    {
        if (auto text = event({ { "event", "close" } }))
            m_writer->write(std::move(*text));
        stop();
        m_writer->finish();
    }

    // May run more than once, as when the close handler fires during end; both steps are harmless
    // when repeated. The reset comes before the cancel so that the woken timer handler sees a
    // stopped session.
    void stop()
    {
        // Dropping the stream is what unsubscribes it from the bus.
        m_turns.reset();
        m_heartbeat.cancel();
    }

    std::shared_ptr<StreamWriter> m_writer;
    std::optional<std::set<std::string>> m_filter;
    std::chrono::milliseconds m_heartbeatInterval;
    asio::steady_timer m_heartbeat;
    std::unique_ptr<conversation::TurnStream> m_turns;
};

} // namespace

// The query is split before it is decoded, so an encoded "&" inside a value does not split it.
// "/s?surfaces=a,b&x" gives the path "/s", surfaces "a,b" and an empty x. When a name is repeated,
// the last value stays.
PathAndQuery parsePath(std::string_view target)
{
    auto mark = target.find('?');
    if (mark == std::string_view::npos)
        return { std::string(target), {} };
    PathAndQuery result { std::string(target.substr(0, mark)), {} };
    auto query = target.substr(mark + 1);
    while (!query.empty()) {
        auto amp = query.find('&');
        auto piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view {} : query.substr(amp + 1);
        auto equals = piece.find('=');
        std::string_view name = piece.substr(0, equals);
        std::string_view value = equals == std::string_view::npos ? std::string_view {} : piece.substr(equals + 1);
        // Empty parts are skipped, so "=word" names "word" with no value.
        if (name.empty())
            std::swap(name, value);
        if (name.empty())
            continue;
        result.queryParams[percentDecodedOrRaw(name)] = percentDecodedOrRaw(value);
    }
    return result;
}

// No result means no filtering. A list with only blanks and commas counts as absent, so it lets
// all turns through instead of none; " a, b," gives the set a and b.
std::optional<std::set<std::string>> surfaceFilter(const QueryParams& query)
{
    auto found = query.find("surfaces");
    if (found == query.end())
        return std::nullopt;
    std::set<std::string> surfaces;
    std::string_view rest = found->second;
    while (!rest.empty()) {
        auto comma = rest.find(',');
        auto name = text::trimmedHorizontalSpace(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view {} : rest.substr(comma + 1);
        if (!name.empty())
            surfaces.emplace(name);
    }
    if (surfaces.empty())
        return std::nullopt;
    return surfaces;
}

// A turn without a surface passes any filter, so a filtered client still receives it.
bool passesFilter(const conversation::Turn& turn, const std::optional<std::set<std::string>>& filter)
{
    if (!filter || !presentAndNonEmpty(turn.surface))
        return true;
    return filter->contains(*turn.surface);
}

// Empty optional texts are left out, but a cost of zero is sent, because only its presence is
// tested. A createdAt that cannot be converted falls back to the default time point, so the turn
// is not lost.
nlohmann::json encode(const conversation::Turn& turn)
{
    nlohmann::json object {
        { "event", "turn" },
        { "id", turn.id.text() },
        { "conversationId", turn.conversationId.text() },
        { "role", conversation::roleText(turn.role) },
        { "content", turn.content },
        { "createdAt", time::iso8601(time::fromUnixSeconds(turn.createdAt, "createdAt").value_or(time::TimePoint {}), time::Precision::milliseconds) },
    };
    if (presentAndNonEmpty(turn.agentId))
        object["agentId"] = *turn.agentId;
    if (presentAndNonEmpty(turn.surface))
        object["surface"] = *turn.surface;
    if (turn.costUSD)
        object["costUSD"] = *turn.costUSD;
    return object;
}

// The blank line ends one server-sent event. An object that cannot be serialised gives nothing,
// and callers skip it while the stream goes on.
std::optional<std::string> event(const nlohmann::json& object)
{
    auto text = jsonSerialize(object);
    if (!text)
        return std::nullopt;
    return "data: " + *text + "\n\n";
}

std::string head(const conversation::TurnEventBus* turnEventBus)
{
    if (!turnEventBus)
        return jsonErrorResponse(503, "sync stream unavailable");
    return std::string(responseHead);
}

void handle(const StreamRequest& request, std::shared_ptr<StreamWriter> writer, const Services& services)
{
    if (!services.turnEventBus) {
        writer->write(head(nullptr));
        writer->finish();
        return;
    }
    writer->write(std::string(responseHead));
    if (auto text = event({ { "event", "open" } }))
        writer->write(std::move(*text));
    // The writer is moved into the session on the next line, so the head and the "open" event have
    // to be written before this point.
    auto filter = surfaceFilter(parsePath(request.target).queryParams);
    auto session = std::make_shared<Session>(std::move(writer), std::move(filter), services.limits.syncHeartbeatInterval);
    session->start(*services.turnEventBus);
}

} // namespace kiv::brain::syncstreamroute
