#include "KivBrain/Routes/MemoryRouteCatalogue.h"

namespace kiv::brain {

std::vector<RouteSignature> memoryRouteCatalogue()
{
    auto routes = memoryroutes::routeSignatures();
    for (auto families : { library::routeSignatures(), memoryfederationroutes::routeSignatures(), memoryengineroutes::routeSignatures() })
        routes.insert(routes.end(), families.begin(), families.end());
    return routes;
}

} // namespace kiv::brain
