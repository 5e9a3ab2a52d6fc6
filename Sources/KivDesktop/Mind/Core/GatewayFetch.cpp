/*
 * Runs one gateway request at a time on background work and turns its outcome into either a
 * successful read or one error line. `fetch` starts the exchange or joins the one under way, and
 * `answered` closes it back on the main thread. `m_loading` guards the single exchange, while
 * `m_waiting` gathers the callbacks of everyone who asked during it.
 */
#include "KivMindCore/GatewayFetch.h"

#include "KivInAppGateway/InAppGateway.h"

#include <fmt/format.h>

#include <utility>

namespace kiv::mind {

GatewayFetch::GatewayFetch(MainQueue& mainQueue, http::RequestOptions limits, WhileLoading whileLoading)
    : m_limits(std::move(limits))
    , m_whileLoading(whileLoading)
    , m_work(mainQueue)
{
}

void GatewayFetch::fetch(http::HttpRequest request, Read read, std::function<void()> done)
{
    if (done)
        m_waiting.push_back(std::move(done));
    if (m_loading) {
        // A flag, not a counter: three calls during one exchange lead to a single further fetch.
        m_again = m_again || m_whileLoading == WhileLoading::again;
        return;
    }
    m_loading = true;
    m_error.reset();
    notify();
    m_work.run(
        [this, request]() -> Reply {
            auto answer = m_http.sendReadingRefusals(request, m_limits);
            if (!answer)
                return { 0, std::nullopt, answer.error().message, answer.error().kind == http::HttpErrorKind::protocol };
            return { answer->status, std::move(answer->body), {} };
        },
        [this, request, read = std::move(read)](Reply reply) { answered(std::move(reply), request, read); });
}

void GatewayFetch::answered(Reply reply, const http::HttpRequest& request, const Read& read)
{
    m_loading = false;
    if (!reply.body) {
        m_error = reply.notHttp && notHttpError ? *notHttpError : std::move(reply.failure);
    } else if (reply.status < 200 || reply.status > 299) {
        // A refusal still has a body, so its own line is preferred; without one, a status of 503
        // shows as "HTTP 503".
        m_error = desktop::InAppGateway::refusalLine(*reply.body).value_or(fmt::format("HTTP {}", reply.status));
    } else if (auto taken = read(*reply.body); !taken) {
        m_error = taken.error().message;
    }
    // `m_loading` is already false, so this call starts a new exchange instead of joining. It
    // passes no `done`, and the waiting callbacks stay queued until the last answer is read.
    if (std::exchange(m_again, false)) {
        fetch(request, read);
        return;
    }
    notify();
    // The list is emptied before the callbacks run, so one that calls `fetch` again adds to a
    // fresh list and not to the one being walked.
    for (auto& done : std::exchange(m_waiting, {}))
        done();
}

void GatewayFetch::notify() const
{
    if (changed)
        changed();
}

} // namespace kiv::mind
