#include "KivBrain/Routes/ZuraziruStreamRoute.h"

#include "KivBrain/Chat/Wire/ChatStreamEvent.h"
#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivBrain/Gateway/StreamWriterSocket.h"
#include "KivBrain/CodingAgents/Queue/HarnessOutcome.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruStreamHub.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "KivBase/HttpReasons.h"
#include "KivBase/NlohmannJson.h"

#include <charconv>

namespace kiv::brain::zurazirustreamroute {

namespace {

namespace asio = boost::asio;

// The answer that tells an EventSource to stop reconnecting.
constexpr std::string_view nothingMoreResponse = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
static_assert(base::opensWithStatusLine(nothingMoreResponse, 204));

// The number of the last line a reconnecting client saw, from the
// Last-Event-ID its EventSource sends; 0 when it sent one that is not ours.
std::optional<std::uint64_t> lastSeenLine(std::string_view headerText)
{
    auto value = parseHeaderValue("Last-Event-ID", headerText);
    if (!value || value->empty())
        return std::nullopt;
    std::uint64_t number = 0;
    auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
    if (error != std::errc() || end != value->data() + value->size())
        return 0;
    return number;
}

// A line event; the id lets a client that reconnects resume after it. The
// hub's note of lost lines has no place of its own and carries none.
std::optional<std::string> lineEvent(const std::string& taskID, TaskOutputLine line)
{
    auto message = chat::eventFrame({ { "event", "line" }, { "task_id", taskID }, { "line", std::move(line.text) } });
    if (!message || line.number == 0)
        return message;
    return "id: " + std::to_string(line.number) + "\n" + *message;
}

// The error event of a task that failed: its cause and next step as
// fields, so a client tells the end of a failed task from a finished one.
std::optional<std::string> failureEvent(const std::string& taskID, const std::string& failureText)
{
    auto failure = agentfailure::parts(failureText);
    return chat::eventFrame({ { "event", "error" }, { "task_id", taskID }, { "error", failure.cause }, { "fix", failure.nextStep } });
}

// One client's stream. It lives while its timers are pending; the writer
// and the hub's wakeup reach it only weakly.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(std::shared_ptr<StreamWriter> writer, std::string taskID, const Services& services)
        : m_writer(std::move(writer))
        , m_taskID(std::move(taskID))
        , m_keepAliveInterval(services.keepAliveInterval)
        , m_maxDuration(services.maxDuration)
        , m_keepAlive(m_writer->socket().executor)
        , m_deadline(m_writer->socket().executor)
    {
    }

    void start(std::unique_ptr<TaskOutputStream> lines)
    {
        std::weak_ptr<Session> weak = weak_from_this();
        m_writer->setCloseHandler([weak] {
            if (auto self = weak.lock())
                self->stop();
        });
        if (!m_writer->isOpen())
            return;
        m_lines = std::move(lines);
        m_deadline.expires_after(m_maxDuration);
        m_deadline.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
            if (!error && self->m_lines)
                self->end();
        });
        armKeepAlive();
        // Runs on the publisher's thread inside the hub: only hand the news on.
        m_lines->setWakeup([weak, executor = m_writer->socket().executor] {
            asio::post(executor, [weak] {
                if (auto self = weak.lock())
                    self->pump();
            });
        });
    }

private:
    void armKeepAlive()
    {
        m_keepAlive.expires_after(m_keepAliveInterval);
        m_keepAlive.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
            if (error || !self->m_lines)
                return;
            if (!self->send(std::string(keepAliveComment)))
                return;
            self->armKeepAlive();
        });
    }

    void pump()
    {
        while (m_lines) {
            auto line = m_lines->tryNextLine();
            if (!line)
                break;
            auto failure = std::move(line->failure);
            auto message = lineEvent(m_taskID, std::move(*line));
            if (message && !send(std::move(*message)))
                return;
            if (auto failed = failure ? failureEvent(m_taskID, *failure) : std::nullopt; failed && !send(std::move(*failed)))
                return;
        }
        if (m_lines && m_lines->isFinished())
            end();
    }

    // A client that stopped reading is cut off by the writer at its cap:
    // the stream ends there rather than hold more for it.
    bool send(std::string bytes)
    {
        if (m_writer->write(std::move(bytes)))
            return true;
        stop();
        return false;
    }

    void end()
    {
        if (auto message = chat::eventFrame({ { "event", "close" }, { "task_id", m_taskID } }))
            m_writer->write(std::move(*message));
        stop();
        m_writer->finish();
    }

    void stop()
    {
        // Dropping the reader is what detaches it from the hub.
        m_lines.reset();
        m_keepAlive.cancel();
        m_deadline.cancel();
    }

    std::shared_ptr<StreamWriter> m_writer;
    const std::string m_taskID;
    const std::chrono::milliseconds m_keepAliveInterval;
    const std::chrono::milliseconds m_maxDuration;
    asio::steady_timer m_keepAlive;
    asio::steady_timer m_deadline;
    std::unique_ptr<TaskOutputStream> m_lines;
};

} // namespace

std::optional<std::string> taskID(std::string_view method, std::string_view target)
{
    if (method != "GET" || target.size() <= prefix.size() + suffix.size() || !target.starts_with(prefix) || !target.ends_with(suffix))
        return std::nullopt;
    return std::string(target.substr(prefix.size(), target.size() - prefix.size() - suffix.size()));
}

std::string head(const StreamRequest& request, const Services& services)
{
    auto id = taskID(request.method, request.target);
    if (!id || id->size() > maxTaskIDBytes || !services.hub)
        return std::string(notFoundResponse);
    auto seen = lastSeenLine(request.headerText);
    if (seen && !services.hub->holdsMoreAfter(*id, *seen))
        return std::string(nothingMoreResponse);
    return std::string(responseHead);
}

void handle(const StreamRequest& request, std::shared_ptr<StreamWriter> writer, const Services& services)
{
    auto id = taskID(request.method, request.target);
    if (!id || id->size() > maxTaskIDBytes || !services.hub) {
        writer->write(std::string(notFoundResponse));
        writer->finish();
        return;
    }
    // A reconnect goes on after what it saw; one to a task that has ended
    // since gets no second copy of its output.
    auto seen = lastSeenLine(request.headerText);
    auto lines = seen ? services.hub->resume(*id, *seen) : services.hub->subscribe(*id);
    if (!lines) {
        writer->write(std::string(nothingMoreResponse));
        writer->finish();
        return;
    }
    writer->write(std::string(responseHead));
    if (auto message = chat::eventFrame({ { "event", "open" }, { "task_id", *id } }))
        writer->write(std::move(*message));
    auto session = std::make_shared<Session>(std::move(writer), std::move(*id), services);
    session->start(std::move(lines));
}

} // namespace kiv::brain::zurazirustreamroute
