#pragma once

#include "KivVirUrodo/PublicCatalogManager.h"

#include <chrono>
#include <string>
#include <string_view>

namespace kiv::webdesigner {
class WebPublishService;
}

namespace kiv::desktop {

inline constexpr std::string_view kCatalogueSiteProject = "qavo-site";
// The most of a failed deploy's output its message quotes.
inline constexpr std::size_t kDeployErrorLines = 8;

// Uploads the catalogue site folder as the store site with wrangler
// ("pages deploy . --project-name=qavo-site --branch=main
// --commit-dirty=true" in the folder), stopped after `limit`. Answers the
// first deployment address it printed, else the site's own address marked
// as not parsed.
virurodo::DeployOutcome deployCatalogueSite(const webdesigner::WebPublishService& publisher, const std::string& siteFolder,
    std::chrono::milliseconds limit, const std::string& siteBaseURL, std::string_view pagesDomain);

} // namespace kiv::desktop
