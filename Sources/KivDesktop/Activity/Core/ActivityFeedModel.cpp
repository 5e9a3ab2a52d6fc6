#include "KivActivityCore/ActivityFeedModel.h"

#include "KivBase/Json.h"

#include <fmt/format.h>

#include <utility>

namespace kiv::activity {

ActivityFeedModel::ActivityFeedModel(desktop::InAppGateway gateway, MainQueue& mainQueue, Scheduler& scheduler)
    : m_gateway(std::move(gateway))
    , m_scheduler(scheduler)
    , m_work(mainQueue)
{
}

void ActivityFeedModel::start()
{
    scheduleTick();
    if (m_inFlight) {
        m_snapshotWanted = true;
        return;
    }
    ask(Kind::snapshot, std::nullopt);
}

void ActivityFeedModel::stop()
{
    m_timer.reset();
}

void ActivityFeedModel::scheduleTick()
{
    m_timer = m_scheduler.schedule(kPollInterval, [this] {
        scheduleTick();
        tick();
    });
}

void ActivityFeedModel::tick()
{
    if (m_inFlight)
        return;
    ask(Kind::poll, m_buffer.lastSeenID());
}

void ActivityFeedModel::ask(Kind kind, std::optional<std::string> since)
{
    m_inFlight = true;
    m_work.run([this, kind, since = std::move(since)] { return fetch(kind, since); }, [this](Answer answer) { apply(std::move(answer)); });
}

Expected<std::string> ActivityFeedModel::get(const std::string& path) const
{
    auto answer = m_http.sendReadingRefusals(m_gateway.request("GET", path), desktop::InAppGateway::limits(kReplyTimeout, kMaxReplyBytes));
    if (!answer)
        return fail(answer.error().message);
    if (answer->status != 200)
        return fail(fmt::format("{} answered {}", path, answer->status));
    return std::move(answer->body);
}

ActivityFeedModel::Answer ActivityFeedModel::fetch(Kind kind, const std::optional<std::string>& since) const
{
    Answer answer { .kind = kind };
    auto path = since ? fmt::format("/v1/activity/brain-events?since={}", *since) : std::string("/v1/activity/brain-events");
    auto body = get(path);
    if (!body) {
        answer.events = std::unexpected(body.error());
        return answer;
    }
    answer.events = parseBrainEvents(*body);
    // The counts and the agents come on the poll's beat only.
    if (kind == Kind::snapshot)
        return answer;
    if (auto stats = get("/v1/memory/stats")) {
        if (auto parsed = json::parse(*stats); parsed && parsed->is_object()) {
            answer.memories = json::integerIfPresent(*parsed, "total_memories");
            answer.facts = json::integerIfPresent(*parsed, "facts_total");
        }
    }
    if (auto agents = get("/v1/activity/agents"))
        if (auto parsed = parseHarnessActivities(*agents))
            answer.harness = std::move(*parsed);
    return answer;
}

void ActivityFeedModel::apply(Answer answer)
{
    m_inFlight = false;
    bool reachable = answer.events.has_value();
    bool changedSomething = reachable != m_reachable;
    m_reachable = reachable;
    if (reachable) {
        if (answer.kind == Kind::snapshot) {
            m_buffer.replaceAll(std::move(*answer.events));
            changedSomething = true;
        } else if (m_buffer.append(std::move(*answer.events)) > 0) {
            changedSomething = true;
        }
    }
    auto update = [&](std::int64_t& held, std::optional<std::int64_t> value) {
        if (value && *value != held) {
            held = *value;
            changedSomething = true;
        }
    };
    update(m_memoryCount, answer.memories);
    update(m_factCount, answer.facts);
    if (answer.harness && *answer.harness != m_harness) {
        m_harness = std::move(*answer.harness);
        changedSomething = true;
    }
    if (answered)
        answered(changedSomething);
    if (std::exchange(m_snapshotWanted, false))
        ask(Kind::snapshot, std::nullopt);
}

} // namespace kiv::activity
