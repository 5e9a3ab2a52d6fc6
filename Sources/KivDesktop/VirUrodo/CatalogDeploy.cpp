/*
 * Runs one wrangler deploy and turns its result into either an address or an error text. Launch
 * failure, timeout and exit status are checked in that order, so the output is searched for an
 * address only after a run that ended with status 0.
 */
#include "KivDesktop/VirUrodo/CatalogDeploy.h"

#include "KivText/Split.h"
#include "KivWebDesigner/Publish/WebPublishService.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kiv::desktop {

virurodo::DeployOutcome deployCatalogueSite(const webdesigner::WebPublishService& publisher, const std::string& siteFolder,
    std::chrono::milliseconds limit, const std::string& siteBaseURL, std::string_view pagesDomain)
{
    auto ran = publisher.runWranglerIn(siteFolder,
        { "pages", "deploy", ".", fmt::format("--project-name={}", kCatalogueSiteProject), "--branch=main", "--commit-dirty=true" }, limit);
    if (ran.launchError)
        return { .url = std::nullopt, .error = *ran.launchError };
    // The cast drops fractions: a limit of 90500 ms reads as 90 s.
    if (ran.timedOut)
        return { .url = std::nullopt, .error = fmt::format("wrangler timed out after {} s", std::chrono::duration_cast<std::chrono::seconds>(limit).count()) };
    auto printed = fmt::format("{}\n{}", ran.output, ran.errorOutput);
    if (ran.status != 0) {
        auto lines = text::split(printed, '\n', text::EmptyPieces::drop);
        // Of 20 non-empty lines the last 8 are quoted, from the 13th on. With 8 or fewer all are
        // kept, as stepping back further would pass the beginning.
        auto from = lines.size() > kDeployErrorLines ? lines.end() - static_cast<std::ptrdiff_t>(kDeployErrorLines) : lines.begin();
        return { .url = std::nullopt, .error = fmt::format("wrangler exited {}\n{}", ran.status, fmt::join(from, lines.end(), "\n")) };
    }
    auto address = webdesigner::WebPublishService::extractDeploymentURL(printed, pagesDomain);
    return { .url = address.value_or(fmt::format("{} (deployment URL not parsed)", siteBaseURL)), .error = {} };
}

} // namespace kiv::desktop
