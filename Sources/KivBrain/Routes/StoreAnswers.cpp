/*
 * Turns the store registry's problems into JSON fields or a ready 503 answer. The lookups here go
 * through problemFields, so a problem has the same shape in a health report and in a refused
 * request. A null registry reads as one without problems.
 */
#include "KivBrain/Routes/StoreAnswers.h"

namespace kiv::brain::storeanswer {

// The state goes out as given, while the other four fields pass through the path filter, since
// causes and fixes may quote a file's location.
json::Value problemFields(const ProblemText& problem)
{
    return { { "error", withoutFileSystemPaths(problem.error) }, { "file", withoutFileSystemPaths(problem.file) },
        { "cause", withoutFileSystemPaths(problem.cause) }, { "fix", withoutFileSystemPaths(problem.fix) },
        { "state", problem.state } };
}

json::Value problemFields(const sqlite::StoreRegistry::Problem& problem)
{
    const auto error = problem.error();
    return problemFields({ .error = error, .file = problem.name, .cause = problem.state.reason, .fix = problem.fix, .state = problem.stateName() });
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

std::optional<json::Value> unservedStoreToEveryCall(const sqlite::StoreRegistry* stores, std::string_view name)
{
    if (!stores)
        return std::nullopt;
    auto problem = stores->problemOf(name);
    if (!problem)
        return std::nullopt;
    const auto& state = problem->state;
    // A lock met while the file was not open is still reported, unless the state says that reads
    // go on.
    if (state.readsGoOn() || (state.cause == sqlite::StoreCause::held && state.metWhileOpen))
        return std::nullopt;
    return problemFields(*problem);
}

std::optional<ResponseBytes> unservedStoreResponse(const sqlite::StoreRegistry* stores, std::string_view name)
{
    auto fields = unservedStore(stores, name);
    if (!fields)
        return std::nullopt;
    auto body = jsonSerialize(*fields);
    // Should serialising fail, a fixed body keeps the answer a 503 with valid JSON.
    return rawResponse(body ? *body : R"({"error":"unknown"})", 503, "application/json");
}

} // namespace kiv::brain::storeanswer
