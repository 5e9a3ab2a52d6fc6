/*
 * Decodes the gateway's health and instance replies and words the results for display. Both
 * decoders start from objectBody, which folds every kind of failure into "nothing", so callers see
 * an offline status or an empty list and no error. The text and colour functions then work on the
 * decoded values alone, with the port, host and current time passed in. Nothing is kept between
 * calls.
 */
#include "KivSettingsCore/LiveStatus.h"

#include "KivBase/Json.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::settings {

namespace {

// The reply's body as a JSON object, or nothing when the request failed,
// answered outside 2xx or sent something else.
std::optional<json::Value> objectBody(const LiveStatusSection::Reply& reply)
{
    // A failed request is replaced by an error of the same type as a bad status, so the one check
    // below covers both.
    auto body = reply ? reply->body() : std::unexpected(net::NonSuccessAnswer {});
    if (!body)
        return std::nullopt;
    auto parsed = json::parse(*body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return std::move(*parsed);
}

int textArrayCount(const json::Value& body, std::string_view key)
{
    const auto* value = json::find(body, key);
    if (!value || !value->is_array())
        return 0;
    // All or nothing: ["a", 1] counts as 0 here, while arrayCount would give 2 for the same array.
    bool allTexts = std::all_of(value->begin(), value->end(), [](const json::Value& element) { return element.is_string(); });
    return allTexts ? static_cast<int>(value->size()) : 0;
}

int arrayCount(const json::Value& body, std::string_view key)
{
    const auto* value = json::find(body, key);
    return value && value->is_array() ? static_cast<int>(value->size()) : 0;
}

std::optional<LiveStatusSection::HarnessInstance> decodeInstance(const json::Value& record)
{
    auto id = json::stringIfPresent(record, "id");
    auto name = json::stringIfPresent(record, "name");
    // Only the id and name are required; the other fields fall back to unhealthy, zero or empty,
    // so a sparse record still makes a row.
    if (!id || !name)
        return std::nullopt;
    LiveStatusSection::HarnessInstance instance { .id = std::move(*id), .name = std::move(*name) };
    instance.isHealthy = json::booleanIfPresent(record, "is_healthy").value_or(false);
    instance.activeTasks = json::integerIfPresent(record, "active_tasks").value_or(0);
    instance.totalCompleted = json::integerIfPresent(record, "total_completed").value_or(0);
    if (const auto* heartbeat = json::findString(record, "last_heartbeat"))
        if (auto parsed = time::parseIso8601(*heartbeat))
            instance.lastHeartbeat = *parsed;
    if (const auto* capabilities = json::find(record, "capabilities"); capabilities && capabilities->is_array()) {
        for (const auto& capability : *capabilities)
            if (capability.is_string())
                instance.capabilities.push_back(capability.get<std::string>());
    }
    return instance;
}

} // namespace

LiveStatusSection::BrainStatus LiveStatusSection::decodeBrainStatus(const Reply& reply)
{
    auto body = objectBody(reply);
    if (!body)
        return {};
    // Any JSON object counts as online, even an empty one; missing or malformed lists only bring
    // their counts to 0.
    return { .online = true, .featureCount = textArrayCount(*body, "features"), .localModelCount = arrayCount(*body, "availableLocalModels") };
}

std::vector<LiveStatusSection::HarnessInstance> LiveStatusSection::decodeInstances(const Reply& reply)
{
    auto body = objectBody(reply);
    if (!body)
        return {};
    const auto* records = json::find(*body, "instances");
    if (!records || !records->is_array())
        return {};
    // A single element that is not an object empties the whole list, whereas an object without an
    // id or name is dropped alone in the loop below.
    if (!std::all_of(records->begin(), records->end(), [](const json::Value& record) { return record.is_object(); }))
        return {};
    std::vector<HarnessInstance> instances;
    for (const auto& record : *records)
        if (auto instance = decodeInstance(record))
            instances.push_back(std::move(*instance));
    return instances;
}

// The gateway binds the loopback address for these hosts, every interface
// for the wildcards, and the one address named otherwise.
std::string LiveStatusSection::statusLine(const BrainStatus& status, std::uint16_t port, std::string_view listenHost)
{
    // Offline, the host is ignored, because this line names the address being dialled, not the one
    // being listened on.
    if (!status.online)
        return fmt::format("Offline / not reachable on 127.0.0.1:{}.", port);
    if (listenHost.empty())
        return fmt::format("Online · listening on port {}", port);
    if (listenHost == "127.0.0.1" || listenHost == "localhost")
        return fmt::format("Online · listening on 127.0.0.1:{}, this computer only", port);
    if (listenHost == "::1")
        return fmt::format("Online · listening on [::1]:{}, this computer only", port);
    if (listenHost == "0.0.0.0" || listenHost == "::")
        return fmt::format("Online · listening on 0.0.0.0:{}, every network interface", port);
    // Must come after the tests for "::1" and "::", which also hold a colon and would otherwise
    // read as "that address only". The brackets keep the address apart from the port: "fe80::1" on
    // 1984 gives "[fe80::1]:1984".
    if (listenHost.find(':') != std::string_view::npos)
        return fmt::format("Online · listening on [{}]:{}, that address only", listenHost, port);
    return fmt::format("Online · listening on {}:{}, that address only", listenHost, port);
}

std::string LiveStatusSection::healthyCount(const std::vector<HarnessInstance>& instances)
{
    auto healthy = std::count_if(instances.begin(), instances.end(), [](const HarnessInstance& instance) { return instance.isHealthy; });
    // An empty list reads "0 / 0 healthy".
    return fmt::format("{} / {} healthy", healthy, instances.size());
}

std::string_view LiveStatusSection::emptyInstancesText(const BrainStatus& status)
{
    if (!status.online)
        return "Brain offline — no instance data available.";
    return "No Claude Code (CC) instances registered yet. Launch Claude Code under the harness shim to register it.";
}

SystemColor LiveStatusSection::instanceDot(const HarnessInstance& instance)
{
    // Health picks the pair of colours and work picks within it: a healthy instance with 2 tasks
    // is blue, an unhealthy one with 2 is orange, and idle ones are green or red.
    const bool busy = instance.activeTasks >= 1;
    if (instance.isHealthy)
        return busy ? SystemColor::blue : SystemColor::green;
    return busy ? SystemColor::orange : SystemColor::red;
}

std::string LiveStatusSection::heartbeatText(const HarnessInstance& instance, time::TimePoint now)
{
    // Tested before the subtraction, since there is no time to read when the heartbeat is empty.
    if (!instance.lastHeartbeat)
        return fmt::format("last heartbeat {}", kUnknownAge);
    return "last heartbeat " + ageText(now - *instance.lastHeartbeat, " ago");
}

} // namespace kiv::settings
