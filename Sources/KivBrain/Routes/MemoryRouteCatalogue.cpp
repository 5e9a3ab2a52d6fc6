/*
 * Joins the route rows of four family tables into one list, then appends three rows written out
 * here; the tables' order is kept and repeated rows are not removed.
 */
#include "KivBrain/Routes/MemoryRouteCatalogue.h"

namespace kiv::brain {

std::vector<RouteSignature> memoryRouteCatalogue()
{
    auto routes = memoryroutes::routeSignatures();
    for (auto families : { library::routeSignatures(), memoryfederationroutes::routeSignatures(), memoryengineroutes::routeSignatures() })
        routes.insert(routes.end(), families.begin(), families.end());
    for (auto chainRow : { RouteSignature { "GET", "/v1/memory/count" }, RouteSignature { "POST", "/v1/retrieve" }, RouteSignature { "GET", "/v1/zuz/snapshot" } })
        routes.push_back(std::move(chainRow));
    return routes;
}

} // namespace kiv::brain
