#include "KivBrain/Routes/ContinuityRoutes.h"

#include "KivBase/Ascii.h"
#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivBrain/Routes/AgentRoutes.h"
#include "KivMemory/ContinuityStores.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace kiv::brain {

namespace {

constexpr std::string_view agentViewPrefix = "/v1/agent/";
constexpr std::string_view recentSuffix = "/recent";
constexpr std::string_view relationalSuffix = "/relational";
constexpr std::string_view projectsSuffix = "/projects";
constexpr std::string_view selfSuffix = "/self";

constexpr std::int64_t recentDefault = 1;
constexpr std::int64_t relationalDefault = 5;
constexpr std::int64_t relationalMax = 25;
constexpr std::int64_t daysDefault = 30;
constexpr std::int64_t daysMax = 365;
constexpr std::int64_t projectsDefault = 50;
constexpr std::int64_t projectsMax = 200;

// A decimal integer with an optional sign within 64 bits, else the default.
std::int64_t integerQuery(const QueryParams& query, const std::string& name, std::int64_t fallback)
{
    auto found = query.find(name);
    if (found == query.end())
        return fallback;
    std::string_view text = found->second;
    if (text.starts_with('+'))
        text.remove_prefix(1);
    std::string_view digits = text.starts_with('-') && found->second.front() != '+' ? text.substr(1) : text;
    if (!base::isAsciiDigits(digits))
        return fallback;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return fallback;
    return value;
}

std::string routeTime(time::TimePoint moment)
{
    return time::iso8601(moment, time::Precision::milliseconds);
}

json::Value stringArray(const std::vector<std::string>& strings)
{
    json::Value array = json::Value::array();
    for (const auto& text : strings)
        array.push_back(text);
    return array;
}

} // namespace

ResponseBytes agentRecentResponse(const std::string& id, const QueryParams& query, const memory::ContinuityStores* stores)
{
    std::int64_t n = integerQuery(query, "n", recentDefault);
    std::string current;
    std::vector<memory::WorkingStateStore::Digest> earlier;
    if (stores) {
        current = stores->workingState->currentDigest(id).value_or(std::string());
        if (n >= 2)
            earlier = stores->workingState->recentHistory(id, static_cast<std::size_t>(n - 1));
    }
    json::Value answer = { { "digest", current } };
    if (n >= 2) {
        json::Value digests = json::Value::array();
        if (!current.empty())
            digests.push_back(current);
        for (const auto& digest : earlier)
            digests.push_back(digest.summary);
        answer["digests"] = std::move(digests);
    }
    return jsonResponse(json::dump(answer));
}

ResponseBytes agentRelationalResponse(const std::string& id, const QueryParams& query, const memory::ContinuityStores* stores)
{
    auto n = std::clamp<std::int64_t>(integerQuery(query, "n", relationalDefault), 1, relationalMax);
    auto days = std::clamp<std::int64_t>(integerQuery(query, "days", daysDefault), 1, daysMax);
    auto user = query.find("user");
    std::string userId = user == query.end() ? std::string(memory::WorkingStateStore::userId) : user->second;
    json::Value rows = json::Value::array();
    if (stores) {
        for (const auto& row : stores->relationalLedger->recent(id, userId, static_cast<std::size_t>(n), days)) {
            rows.push_back({ { "id", row.id.text() }, { "kind", memory::RelationalLedger::kindText(row.kind) }, { "summary", row.summary },
                { "weight", row.weight }, { "createdAt", routeTime(row.createdAt) }, { "evidencePointers", stringArray(row.evidencePointers) } });
        }
    }
    return jsonResponse(json::dump({ { "rows", std::move(rows) } }));
}

ResponseBytes agentProjectsResponse(const std::string& id, const QueryParams& query, const memory::ContinuityStores* stores)
{
    auto n = std::clamp<std::int64_t>(integerQuery(query, "n", projectsDefault), 1, projectsMax);
    json::Value projects = json::Value::array();
    if (stores) {
        for (const auto& project : stores->trajectory->projects(id, static_cast<std::size_t>(n))) {
            json::Value object = { { "id", project.id.text() }, { "name", project.name },
                { "status", memory::TrajectoryStore::statusText(project.status) }, { "brief", project.brief },
                { "last_activity_at", routeTime(project.lastActivityAt) } };
            if (project.lastConversationId)
                object["last_conversation_id"] = *project.lastConversationId;
            projects.push_back(std::move(object));
        }
    }
    return jsonResponse(json::dump({ { "projects", std::move(projects) } }));
}

ResponseBytes agentSelfResponse(const std::string& id, const memory::ContinuityStores* stores)
{
    auto snapshot = stores ? stores->selfBook->snapshot(id) : memory::SelfBook::Snapshot {};
    return jsonResponse(json::dump({ { "selfImage", snapshot.selfImage }, { "values", stringArray(snapshot.values) },
        { "version", snapshot.version }, { "updatedAt", routeTime(snapshot.updatedAt) } }));
}

std::optional<ResponseBytes> agentsRecentResponse(const RouteRequest& request, const memory::ContinuityStores* stores)
{
    std::string_view rest = request.path;
    rest.remove_prefix(agentsPrefix.size());
    if (!rest.ends_with(recentSuffix))
        return std::nullopt;
    return agentRecentResponse(std::string(rest.substr(0, rest.size() - recentSuffix.size())), request.query, stores);
}

std::optional<ResponseBytes> agentViewBlockResponse(const RouteRequest& request, const memory::ContinuityStores* stores)
{
    std::string_view rest = request.path;
    rest.remove_prefix(agentViewPrefix.size());
    auto idBefore = [&rest](std::string_view suffix) { return std::string(rest.substr(0, rest.size() - suffix.size())); };
    if (rest.ends_with(recentSuffix))
        return agentRecentResponse(idBefore(recentSuffix), request.query, stores);
    if (rest.ends_with(relationalSuffix))
        return agentRelationalResponse(idBefore(relationalSuffix), request.query, stores);
    if (rest.ends_with(projectsSuffix))
        return agentProjectsResponse(idBefore(projectsSuffix), request.query, stores);
    if (rest.ends_with(selfSuffix))
        return agentSelfResponse(idBefore(selfSuffix), stores);
    return std::nullopt;
}

} // namespace kiv::brain
