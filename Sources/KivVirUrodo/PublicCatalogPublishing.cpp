#include "KivVirUrodo/PublicCatalogManager.h"

#include "KivBase/BackgroundWork.h"
#include "KivBase/Json.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

// The manager's road to the public site: staging a published bundle into
// the site folder, and the push that saves and deploys the folder.
namespace kiv::virurodo {

namespace {

std::optional<std::string> textMember(const nlohmann::json& manifest, const char* key)
{
    const auto* value = json::find(manifest, key);
    return value && value->is_string() ? std::optional(value->get<std::string>()) : std::nullopt;
}

} // namespace

std::optional<StagedBundle> PublicCatalogManager::stageLatestPublishedBundle(const std::string& id)
{
    auto staged = virurodo::stageLatestPublishedBundle(
        { .publishedModulesDirectory = m_options.publishedModulesDirectory,
            .siteFolder = siteFolder(),
            .siteBaseURL = siteBaseURL(),
            .temporaryDirectory = m_options.temporaryDirectory },
        id);
    if (!staged) {
        m_lastStageError = staged.error().message;
        changed();
        return std::nullopt;
    }
    m_lastStageError.reset();
    changed();
    return std::move(*staged);
}

bool PublicCatalogManager::upsertFromLatestPublishedBundle(PublishedEntryFields fields)
{
    auto manifest = readLatestPublishedManifest(m_options.publishedModulesDirectory, fields.id);
    if (!manifest)
        return false;
    auto handle = textMember(*manifest, "creatorHandle");
    if (handle && !handle->starts_with('@'))
        handle = "@" + *handle;
    auto version = textMember(*manifest, "modVersion");
    if (!version)
        version = textMember(*manifest, "version");
    auto priceUSD = fields.priceUSD;
    if (const auto* cents = json::find(*manifest, "priceCents"); cents && cents->is_number() && !priceUSD) {
        auto whole = static_cast<long long>(std::trunc(cents->get<double>()));
        if (whole > 0)
            priceUSD = fmt::format("{}.{:02}", whole / 100, whole % 100);
    }
    auto bundleURL = fields.bundleURL;
    auto bundleHash = fields.bundleHash;
    if (!bundleURL) {
        if (auto staged = stageLatestPublishedBundle(fields.id)) {
            bundleURL = staged->bundleURL;
            bundleHash = staged->bundleHash;
        }
    }
    if (!m_catalog)
        return true;
    upsert({ .id = std::move(fields.id),
        .displayName = std::move(fields.displayName),
        .icon = std::move(fields.icon),
        .status = std::move(fields.status),
        .description = std::move(fields.description),
        .creatorHandle = std::move(handle),
        .creatorPubkey = textMember(*manifest, "virUrodoPublicKey"),
        .bundleURL = std::move(bundleURL),
        .bundleHash = std::move(bundleHash),
        .modVersion = std::move(version),
        .priceUSD = std::move(priceUSD) });
    return true;
}

void PublicCatalogManager::push(std::function<void(bool)> done)
{
    auto finish = [this, done](bool deployed) {
        m_deploying = false;
        changed();
        if (done)
            done(deployed);
    };
    m_deploying = true;
    changed();
    if (auto saved = save(); !saved) {
        m_lastDeployError = fmt::format("Save failed: {}", saved.error().message);
        finish(false);
        return;
    }
    if (!m_options.deploy) {
        m_lastDeployError = "Nothing can deploy the catalogue site in this build.";
        finish(false);
        return;
    }
    auto savedAt = editCount();
    m_work->run([deploy = m_options.deploy, folder = siteFolder(), base = siteBaseURL()] { return deploy(folder, base); },
        [this, savedAt, finish](DeployOutcome outcome) {
            if (!outcome.url) {
                m_lastDeployError = std::move(outcome.error);
                finish(false);
                return;
            }
            m_lastDeployURL = std::move(outcome.url);
            m_lastDeployError.reset();
            // Edits made while the deploy ran were not uploaded.
            if (editCount() == savedAt)
                m_dirty = false;
            if (m_options.didPush)
                m_options.didPush();
            finish(true);
        });
}

} // namespace kiv::virurodo
