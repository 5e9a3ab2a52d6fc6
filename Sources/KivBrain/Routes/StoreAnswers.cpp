#include "KivBrain/Routes/StoreAnswers.h"

namespace kiv::brain::storeanswer {

json::Value problemFields(const sqlite::StoreRegistry::Problem& problem)
{
    return { { "error", withoutFileSystemPaths(problem.error()) }, { "file", problem.name }, { "cause", withoutFileSystemPaths(problem.state.reason) },
        { "fix", withoutFileSystemPaths(problem.fix) }, { "state", problem.waiting() ? "waiting" : "unreadable" } };
}

json::Value unservedStores(const sqlite::StoreRegistry* stores)
{
    auto listed = json::Value::array();
    if (!stores)
        return listed;
    for (const auto& problem : stores->problems())
        listed.push_back(problemFields(problem));
    return listed;
}

std::optional<json::Value> unservedStore(const sqlite::StoreRegistry* stores, std::string_view name)
{
    if (!stores)
        return std::nullopt;
    auto problem = stores->problemOf(name);
    if (!problem)
        return std::nullopt;
    return problemFields(*problem);
}

std::optional<ResponseBytes> unservedStoreResponse(const sqlite::StoreRegistry* stores, std::string_view name)
{
    auto fields = unservedStore(stores, name);
    if (!fields)
        return std::nullopt;
    auto body = jsonSerialize(*fields);
    return rawResponse(body ? *body : R"({"error":"unknown"})", 503, "application/json");
}

} // namespace kiv::brain::storeanswer
