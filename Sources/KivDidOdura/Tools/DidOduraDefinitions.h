#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <string>

namespace kiv::didodura {

struct DefinitionPlaces {
    // This machine's published-modules folder, as the descriptions name it.
    std::string publishedModulesDirectory;
    // The store catalogue file that holds handle bindings.
    std::string storeCatalogueURL;
};

// Every module-making tool's {name, description, parameters}, by name, the
// unadvertised forge_fetch_from_peer included.
std::map<std::string, nlohmann::json, std::less<>> didOduraDefinitions(const DefinitionPlaces& places);

} // namespace kiv::didodura
