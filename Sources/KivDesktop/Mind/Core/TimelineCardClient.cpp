/*
 * Fetches the week's timeline through the gateway and keeps the newest entries for the card.
 * `fetchRecentWrites` passes a reader to `GatewayFetch`; the reader has `decode` filter, sort and
 * cut the scrolls, then replaces `m_entries`. If the answer cannot be decoded, the earlier entries
 * stay and the error is held by the fetch object.
 */
#include "KivMindCore/TimelineCardClient.h"

#include "KivBase/Json.h"

#include <algorithm>

namespace kiv::mind {

namespace {

// Seven days of 86,400 seconds.
constexpr std::chrono::seconds kWindow { 604'800 };
// More than the card shows, so the newest twenty are among them whatever
// order the route lists its scrolls in.
constexpr std::string_view kTimelinePath = "/v1/zuz/timeline?range=week&topK=200";

} // namespace

TimelineCardClient::TimelineCardClient(desktop::InAppGateway gateway, MainQueue& mainQueue)
    : m_gateway(std::move(gateway))
    , m_fetch(mainQueue, desktop::InAppGateway::limits(kTimeout, kMaxBodyBytes))
{
    m_fetch.changed = [this] {
        if (changed)
            changed();
    };
}

std::string TimelineCardClient::status() const
{
    if (isLoading())
        return "Loading...";
    return m_entries.empty() ? "No recent activity" : "Recent writes";
}

Expected<std::vector<TimelineEntry>> TimelineCardClient::decode(std::string_view body, time::TimePoint since)
{
    auto parsed = json::parse(body);
    const auto* scrolls = parsed && parsed->is_object() ? json::find(*parsed, "scrolls") : nullptr;
    // A missing list fails the whole answer, whereas a faulty scroll inside the list is merely
    // skipped.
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
        // The bound is exclusive: a scroll stamped exactly at `since` is left out.
        if (!moment || *moment <= since)
            continue;
        // A scroll without "entities" is kept with an empty list. One whose "entities" cannot be
        // read as strings is dropped by the check below.
        Expected<std::vector<std::string>> entities = std::vector<std::string> {};
        if (json::find(scroll, "entities"))
            entities = json::strings(scroll, "entities");
        if (!entities)
            continue;
        entries.push_back({ *id, std::move(*text), *moment, json::stringIfPresent(scroll, "category").value_or(""), std::move(*entities) });
    }
    // Sorting must come before the cut, or the cut would keep the first twenty listed and not the
    // newest. Being stable, it leaves scrolls with equal timestamps in the route's order.
    std::ranges::stable_sort(entries, std::greater {}, &TimelineEntry::timestamp);
    if (entries.size() > kShown)
        entries.resize(kShown);
    return entries;
}

void TimelineCardClient::fetchRecentWrites(std::function<void()> done)
{
    auto take = [this](std::string_view body) -> Expected<void> {
        // The window is measured back from the moment the answer is read, not from when the
        // request was sent.
        auto entries = KIV_TRY(decode(body, time::Clock::now() - kWindow));
        m_entries = std::move(entries);
        return {};
    };
    // This fetch uses the default `join` mode, so a call during a running fetch waits for that
    // answer and sends no second request.
    m_fetch.fetch(m_gateway.request("GET", kTimelinePath), std::move(take), std::move(done));
}

} // namespace kiv::mind
