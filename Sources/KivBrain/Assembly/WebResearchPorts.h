#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kiv::ssrf {
class Resolver;
}

namespace kiv::brain {

// The web access the brain's web researcher goes through: a search that
// answers a result text listing each hit with its title, snippet and a line
// "URL: <address>", and a page fetch that answers the page's readable text
// or a short failure text. The web tools' engine fills both; a port left
// empty answers as a brain without web access does, so a cycle finds nothing
// to study.
struct WebResearchPorts {
    static constexpr int kMaxSearchResults = 5;
    static constexpr int kMaxPageCharacters = 4000;

    std::function<std::string(const std::string& query, int maxResults)> search;
    std::function<std::string(const std::string& url, int maxCharacters)> fetch;
    // Resolves the hosts of the addresses found in search results, which are
    // screened before they are fetched; the system's resolver when none.
    std::shared_ptr<const ssrf::Resolver> resolver;
};

} // namespace kiv::brain
