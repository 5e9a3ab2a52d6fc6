#pragma once

#include "KivBase/Error.h"
#include "KivBase/Subscription.h"
#include "KivVirUrodo/BundleStaging.h"
#include "KivVirUrodo/Catalog.h"
#include "KivVirUrodo/ChangeObservers.h"
#include "KivVirUrodo/StoreFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::base {
class BackgroundWork;
}
namespace kiv::defaults {
class UserDefaults;
}

namespace kiv::virurodo {

class SoakWindowLedger;

// The fields of an entry as `upsert` takes them; absent ones stay absent.
struct CatalogEntryFields {
    std::string id {};
    std::string displayName {};
    std::string icon {};
    std::string status {};
    std::string description {};
    std::optional<std::string> creatorHandle {};
    std::optional<std::string> creatorPubkey {};
    std::optional<std::string> bundleURL {};
    std::optional<std::string> bundleHash {};
    std::optional<std::string> modVersion {};
    std::optional<std::string> priceUSD {};
};

// An entry built from the newest published bundle: the caller's display
// fields, and a bundle and price of its own when it gives them.
struct PublishedEntryFields {
    std::string id;
    std::string displayName;
    std::string icon;
    std::string status;
    std::string description;
    std::optional<std::string> bundleURL {};
    std::optional<std::string> bundleHash {};
    std::optional<std::string> priceUSD {};
};

// How adding an entry from the newest published bundle went.
enum class PublishedUpsert {
    written,
    // Nothing of the module was published on this computer.
    nothingPublished,
    // The bundle could not be staged, or names a handle the catalogue binds
    // to another key: the entry was left as it was; `lastStageError` says why.
    refused,
};

// What one deploy of the site folder ended with: the deployment's address,
// or the message to show.
struct DeployOutcome {
    std::optional<std::string> url {};
    std::string error {};
};

// The developer's working copy of the public catalogue, kept in the
// catalogue site folder (the static site itself, "catalog.json" at its root)
// and edited in memory until a push saves and deploys it. Replacing an
// entry's bundle keeps the superseded one as its prior bundle and tells the
// soak ledger a new version was released. Main thread only.
class PublicCatalogManager {
public:
    static constexpr std::string_view kSiteFolderKey = "qavoAIRoot";
    static constexpr std::string_view kSiteBaseURLKey = "storeSiteBaseURL";
    static constexpr std::string_view kCatalogFileName = "catalog.json";
    // Posted once after each successful deploy; the store browser refetches.
    static constexpr std::string_view kDidPushCatalog = "kiv.virurodo.didPushCatalog";

    struct Options {
        defaults::UserDefaults& settings;
        // "qavo-site" in the Documents folder.
        std::string defaultSiteFolder;
        std::string defaultSiteBaseURL;
        SoakWindowLedger& ledger;
        WallClock clock;
        // This user's published tree, and where a staging makes its zip.
        std::string publishedModulesDirectory {};
        std::string temporaryDirectory {};
        // Uploads the site folder (both read on the main thread first); run
        // off the main thread. None: nothing deploys.
        std::function<DeployOutcome(const std::string& siteFolder, const std::string& siteBaseURL)> deploy {};
        // Announces a successful deploy (kDidPushCatalog).
        std::function<void()> didPush {};
    };

    PublicCatalogManager(Options options, MainQueue& mainQueue);
    ~PublicCatalogManager();

    // The catalogue site folder and the store site's base address (no
    // trailing slash), from the settings at each use.
    std::string siteFolder() const;
    // Why the catalogue cannot be saved where it goes, while its folder is missing.
    std::optional<std::string> missingSiteFolder() const;
    std::string siteBaseURL() const;
    std::string catalogFile() const { return siteFolder() + "/" + std::string(kCatalogFileName); }

    const std::optional<Catalog>& catalog() const { return m_catalog; }
    bool dirty() const { return m_dirty; }
    bool isDeploying() const { return m_deploying; }
    const std::optional<std::string>& lastDeployURL() const { return m_lastDeployURL; }
    const std::optional<std::string>& lastDeployError() const { return m_lastDeployError; }
    // "catalog.json is unreadable: …" while the file exists but does not
    // decode; saving and pushing are refused until a load succeeds, so an
    // unreadable working copy is never deployed as an empty catalogue.
    const std::optional<std::string>& lastLoadError() const { return m_lastLoadError; }
    const std::optional<std::string>& lastStageError() const { return m_lastStageError; }

    // Loads the working copy unless it holds edits not deployed.
    void load();
    // Loads the working copy, discarding edits.
    void forceLoad();
    void upsert(CatalogEntryFields fields);
    void remove(const std::string& id);
    void setStatus(const std::string& id, const std::string& status);
    // The ids that have an entry, in the given order and repetitions.
    void setCuration(const std::vector<std::string>& ids);
    void registerHandleBinding(std::string_view handle, const std::string& pubkey, bool verified);
    void removeHandleBinding(std::string_view handle);
    // Writes the working copy with `updated` now and the version rule; the
    // folder is not created. Only a written copy is published.
    Expected<void> save();

    // Zips, hashes and copies the module's newest published bundle into the
    // site; sets or clears `lastStageError`.
    std::optional<StagedBundle> stageLatestPublishedBundle(const std::string& id);
    // Adds or replaces the entry from the newest published manifest (creator,
    // version, price), staging its bundle unless a bundle address is given.
    // A staged bundle binds the handle its signed manifest names to the key
    // that signed it, so other computers can check its downloads. A staging
    // that fails leaves the entry, and its live bundle, as they were: an
    // entry is never replaced by one that has no bundle to install.
    PublishedUpsert upsertFromLatestPublishedBundle(PublishedEntryFields fields);
    // Saves, then deploys the site off the main thread; `done` says whether
    // it deployed. A catalogue with a public entry that has no bundle is
    // neither saved nor deployed: every user's install of it would fail.
    // `dirty` clears only when nothing was edited since the save that was
    // deployed.
    void push(std::function<void(bool)> done = {});

    Subscription observe(std::function<void()> changed) { return m_observers.observe(std::move(changed)); }

protected:
    // Counts the edits, so a deploy can tell whether any came after its save.
    std::uint64_t editCount() const { return m_edits; }
    void publish(Catalog catalog);
    void changed() { m_observers.notify(); }
    std::string nowText() const;

    Options m_options;
    std::optional<Catalog> m_catalog;
    bool m_dirty { false };
    bool m_deploying { false };
    std::optional<std::string> m_lastDeployURL;
    std::optional<std::string> m_lastDeployError;
    std::optional<std::string> m_lastLoadError;
    std::optional<std::string> m_lastStageError;

private:
    bool bindCreatorHandle(const std::string& id, const std::optional<std::string>& handle, const std::optional<std::string>& pubkey);

    std::uint64_t m_edits { 0 };
    ChangeObservers m_observers;
    // Last: its threads end before what they use.
    std::unique_ptr<base::BackgroundWork> m_work;
};

// The handle as the catalogue keys it: one leading "@" dropped.
std::string handleKey(std::string_view handle);

// Whether an entry names the bundle an install fetches and the digest that
// checks it; only such an entry may go out as public.
bool hasBundle(const CatalogMod& mod);
// The ids of the public entries without a bundle, in id order.
std::vector<std::string> publicWithoutBundle(const Catalog& catalog);

} // namespace kiv::virurodo
