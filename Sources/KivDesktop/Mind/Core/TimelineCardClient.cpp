#include "KivMindCore/TimelineCardClient.h"

#include "KivBase/Json.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::mind {

namespace {

constexpr std::chrono::seconds kWindow { 604'800 };
// More than the card shows, so the newest twenty are among them whatever
// order the route lists its scrolls in.
constexpr std::string_view kTimelinePath = "/v1/zuz/timeline?range=week&topK=200";

} // namespace

TimelineCardClient::TimelineCardClient(desktop::InAppGateway gateway, MainQueue& mainQueue)
    : m_gateway(std::move(gateway))
    , m_work(mainQueue)
{
}

std::string TimelineCardClient::status() const
{
    if (m_loading)
        return "Loading...";
    return m_entries.empty() ? "No recent activity" : "Recent writes";
}

Expected<std::vector<TimelineEntry>> TimelineCardClient::decode(std::string_view body, time::TimePoint since)
{
    auto parsed = json::parse(body);
    const auto* scrolls = parsed && parsed->is_object() ? json::find(*parsed, "scrolls") : nullptr;
    if (!scrolls || !scrolls->is_array())
        return fail("The timeline answer holds no list of scrolls.");
    std::vector<TimelineEntry> entries;
    for (const auto& scroll : *scrolls) {
        if (!scroll.is_object())
            continue;
        auto id = json::integerIfPresent(scroll, "id");
        auto text = json::stringIfPresent(scroll, "text");
        auto stamp = json::stringIfPresent(scroll, "timestamp");
        if (!id || !text || !stamp)
            continue;
        auto moment = time::parseIso8601(*stamp);
        if (!moment || *moment <= since)
            continue;
        entries.push_back({ *id, std::move(*text), *moment, json::stringIfPresent(scroll, "category").value_or("") });
    }
    std::ranges::stable_sort(entries, std::greater {}, &TimelineEntry::timestamp);
    if (entries.size() > kShown)
        entries.resize(kShown);
    return entries;
}

void TimelineCardClient::fetchRecentWrites(std::function<void()> done)
{
    if (done)
        m_waiting.push_back(std::move(done));
    if (m_loading)
        return;
    m_loading = true;
    m_error.reset();
    if (changed)
        changed();
    auto request = m_gateway.request("GET", kTimelinePath);
    m_work.run(
        [this, request = std::move(request)]() -> Reply {
            auto answer = m_http.send(request, desktop::InAppGateway::limits(kTimeout, kMaxBodyBytes));
            if (!answer)
                return { 0, std::nullopt, answer.error().message };
            return { answer->status, std::move(answer->body), {} };
        },
        [this](Reply reply) { answered(std::move(reply)); });
}

void TimelineCardClient::answered(Reply reply)
{
    m_loading = false;
    if (!reply.body) {
        m_error = std::move(reply.failure);
    } else if (reply.status < 200 || reply.status > 299) {
        m_error = fmt::format("HTTP {}", reply.status);
    } else if (auto entries = decode(*reply.body, time::Clock::now() - kWindow)) {
        m_entries = std::move(*entries);
    } else {
        m_error = entries.error().message;
    }
    if (changed)
        changed();
    for (auto& done : std::exchange(m_waiting, {}))
        done();
}

} // namespace kiv::mind
