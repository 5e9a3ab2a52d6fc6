#pragma once

#include <string_view>

namespace kiv::didodura {

// The store's public site: the catalogue every copy fetches, and the base
// address the staged bundles are served under.
inline constexpr std::string_view kStoreSiteBaseURL = "https://catalog.qavo.ai";
inline constexpr std::string_view kStoreCatalogueURL = "https://catalog.qavo.ai/catalog.json";

} // namespace kiv::didodura
