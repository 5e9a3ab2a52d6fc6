/*
 * Carries a module's newest published bundle into the catalogue and the catalogue out to the site.
 * Adding an entry reads the published manifest, stages the bundle unless the caller gives an
 * address, binds the creator's handle to the signing key and only then changes the entry, so a
 * refusal on the way leaves the entry alone. Pushing checks the catalogue, saves it and hands the
 * site folder to the deploy function as background work. Its outcome comes back in a callback that
 * updates the deploy state and tells the caller.
 */
#include "KivVirUrodo/PublicCatalogManager.h"

#include "KivBase/BackgroundWork.h"
#include "KivBase/Json.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

// The manager's road to the public site: staging a published bundle into
// the site folder, and the push that saves and deploys the folder.
namespace kiv::virurodo {

namespace {

// A member of another type counts as absent: a version given as the number 2 yields nothing.
std::optional<std::string> textMember(const nlohmann::json& manifest, const char* key)
{
    const auto* value = json::find(manifest, key);
    return value && value->is_string() ? std::optional(value->get<std::string>()) : std::nullopt;
}

} // namespace

std::optional<StagedBundle> PublicCatalogManager::stageLatestPublishedBundle(const std::string& id)
{
    // The namespace qualifier selects the free function; the bare name would find this member.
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
    // Clears the message of an earlier failure, so lastStageError speaks of the latest staging.
    m_lastStageError.reset();
    changed();
    return std::move(*staged);
}

PublishedUpsert PublicCatalogManager::upsertFromLatestPublishedBundle(PublishedEntryFields fields)
{
    auto manifest = readLatestPublishedManifest(m_options.publishedModulesDirectory, fields.id);
    if (!manifest)
        return PublishedUpsert::nothingPublished;
    auto handle = textMember(*manifest, "creatorHandle");
    auto pubkey = textMember(*manifest, "virUrodoPublicKey");
    auto version = textMember(*manifest, "modVersion");
    // "modVersion" wins; "version" is read only when the first is absent or not text.
    if (!version)
        version = textMember(*manifest, "version");
    auto priceUSD = fields.priceUSD;
    // A price from the caller takes precedence. Cents are cut to a whole number and printed with
    // two decimals: 1205 gives "12.05", 5 gives "0.05" and 199.9 gives "1.99". Zero or less sets
    // no price.
    if (const auto* cents = json::find(*manifest, "priceCents"); cents && cents->is_number() && !priceUSD) {
        auto whole = static_cast<long long>(std::trunc(cents->get<double>()));
        if (whole > 0)
            priceUSD = fmt::format("{}.{:02}", whole / 100, whole % 100);
    }
    auto bundleURL = fields.bundleURL;
    auto bundleHash = fields.bundleHash;
    // A bundle address from the caller skips staging and binding; the hash is then the caller's as
    // well, and the creator stays as read from the manifest above.
    if (!bundleURL) {
        auto staged = stageLatestPublishedBundle(fields.id);
        if (!staged)
            return PublishedUpsert::refused;
        bundleURL = staged->bundleURL;
        bundleHash = staged->bundleHash;
        // The creator is the one the staged, signature-checked manifest names.
        handle = staged->creatorHandle;
        pubkey = staged->creatorPubkey;
        // On refusal the bundle has already been staged, but the entry is untouched and
        // lastStageError is set.
        if (!bindCreatorHandle(fields.id, handle, pubkey))
            return PublishedUpsert::refused;
    }
    // Entries carry the handle with its sign, "@kiv", while the bindings are keyed without it,
    // "kiv".
    if (handle && !handle->starts_with('@'))
        handle = "@" + *handle;
    if (!m_catalog)
        return PublishedUpsert::written;
    upsert({ .id = std::move(fields.id),
        .displayName = std::move(fields.displayName),
        .icon = std::move(fields.icon),
        .status = std::move(fields.status),
        .description = std::move(fields.description),
        .creatorHandle = std::move(handle),
        .creatorPubkey = std::move(pubkey),
        .bundleURL = std::move(bundleURL),
        .bundleHash = std::move(bundleHash),
        .modVersion = std::move(version),
        .priceUSD = std::move(priceUSD) });
    return PublishedUpsert::written;
}

// A handle is bound to the first key that signs a staged bundle under it;
// a bundle signed by another key under a bound handle is refused, so no one
// can take over a creator's name by publishing under it.
bool PublicCatalogManager::bindCreatorHandle(const std::string& id, const std::optional<std::string>& handle, const std::optional<std::string>& pubkey)
{
    // True means no objection: without a handle, a key or a catalogue there is nothing to bind or
    // to contradict.
    if (!handle || !pubkey || handleKey(*handle).empty() || !m_catalog)
        return true;
    auto key = handleKey(*handle);
    if (m_catalog->handles) {
        if (auto bound = m_catalog->handles->find(key); bound != m_catalog->handles->end()) {
            // Keys differing only in ASCII letter case count as the same key.
            if (text::asciiLowercased(bound->second.pubkey) == text::asciiLowercased(*pubkey))
                return true;
            // Set after the staging cleared lastStageError, so the refusal is what remains to be
            // read.
            m_lastStageError = fmt::format(
                "The newest bundle of {} is signed for @{} by another key than the one the catalogue binds to @{}; it was not added.", id, key, key);
            changed();
            return false;
        }
    }
    // Goes through publish, so a first binding counts as an edit of its own, ahead of the one
    // upsert makes.
    registerHandleBinding(*handle, *pubkey, true);
    return true;
}

void PublicCatalogManager::push(std::function<void(bool)> done)
{
    // Each way out of push ends here, so the deploying flag falls and observers are notified
    // before `done` runs. The callback is captured by copy because finish is itself copied into
    // the deploy's completion.
    auto finish = [this, done](bool deployed) {
        m_deploying = false;
        changed();
        if (done)
            done(deployed);
    };
    m_deploying = true;
    changed();
    // Runs before save, so a refused catalogue does not reach the file either. With no catalogue
    // the list is empty and save gives the refusal.
    if (auto unbundled = m_catalog ? publicWithoutBundle(*m_catalog) : std::vector<std::string> {}; !unbundled.empty()) {
        const bool one = unbundled.size() == 1;
        m_lastDeployError = fmt::format("Not pushed: {0} {1} public without a bundle, so no one could install {2}. Make {2} Coming Soon or "
                                        "Private, or remove {2}, then push again.",
            fmt::join(unbundled, ", "), one ? "is" : "are", one ? "it" : "them");
        finish(false);
        return;
    }
    // save checks this too, but its message would come out wrapped as a failed save.
    if (auto missing = missingSiteFolder()) {
        m_lastDeployError = "Not pushed: " + *missing;
        finish(false);
        return;
    }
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
    // Taken right after the save. With a count of 7 here, an edit during the deploy makes it 8 and
    // the catalogue stays dirty.
    auto savedAt = editCount();
    // The function, folder and address are captured by value, so the work itself touches neither
    // the manager nor the settings.
    m_work->run([deploy = m_options.deploy, folder = siteFolder(), base = siteBaseURL()] { return deploy(folder, base); },
        [this, savedAt, finish](DeployOutcome outcome) {
            // The address alone decides success. A failure leaves m_lastDeployURL at the last
            // deploy that succeeded.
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
            // Announced before finish, so `done` runs after the announcement.
            if (m_options.didPush)
                m_options.didPush();
            finish(true);
        });
}

} // namespace kiv::virurodo
