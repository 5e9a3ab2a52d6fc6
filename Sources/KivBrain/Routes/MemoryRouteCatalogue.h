#pragma once

#include <string>
#include <vector>

namespace kiv::brain {

// One row of a route table as a caller sends it: the method and the path,
// with "{id}" where the row takes any id under its prefix. The files a row
// reads are named in one list (RouteFiles.h), which the program's tests
// hold to what its handler reaches as it answers (memory::ReachedFiles).
struct RouteSignature {
    std::string method;
    std::string path;

    friend bool operator==(const RouteSignature&, const RouteSignature&) = default;
};

namespace memoryroutes {
std::vector<RouteSignature> routeSignatures();
}
namespace library {
std::vector<RouteSignature> routeSignatures();
}
namespace memoryfederationroutes {
std::vector<RouteSignature> routeSignatures();
}
namespace memoryengineroutes {
std::vector<RouteSignature> routeSignatures();
}

// Every route of the memory's families as their own tables hold them:
// "/v1/memory" and under it, "/v1/zuz" and under it (the dream and the
// federation included) and the facts engine's "/memory/", with the rows the
// route chain serves itself (the count, the retrieve and the snapshot), so a
// check over all of them finds a route added later too.
std::vector<RouteSignature> memoryRouteCatalogue();

} // namespace kiv::brain
