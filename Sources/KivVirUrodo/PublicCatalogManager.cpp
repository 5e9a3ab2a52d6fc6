/*
 * Holds a working copy of the catalogue in memory, edits it and writes it to its file in the site
 * folder. Each edit copies the catalogue, changes the copy and hands it to publish, which swaps it
 * in, marks it dirty, counts the edit and notifies; with no catalogue held, edits do nothing. A
 * plain load gives way to a dirty copy, a forced one discards it. Saving leaves the dirty mark
 * set, since that stands for edits not yet deployed.
 */
#include "KivVirUrodo/PublicCatalogManager.h"

#include "KivBase/BackgroundWork.h"
#include "KivBase/Files.h"
#include "KivBase/Time.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivVirUrodo/SoakWindowLedger.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace kiv::virurodo {

namespace {

// A difference in any one of the three is enough, so a new version number over the same address
// and hash counts as a change.
bool bundleChanged(const CatalogMod& before, const CatalogMod& after)
{
    return before.modVersion != after.modVersion || before.bundleURL != after.bundleURL || before.bundleHash != after.bundleHash;
}

} // namespace

// An empty text counts as absent.
bool hasBundle(const CatalogMod& mod)
{
    return mod.bundleURL && !mod.bundleURL->empty() && mod.bundleHash && !mod.bundleHash->empty();
}

std::vector<std::string> publicWithoutBundle(const Catalog& catalog)
{
    std::vector<std::string> ids;
    for (const auto& [id, mod] : catalog.mods)
        if (mod.status == kStatusPublic && !hasBundle(mod))
            ids.push_back(id);
    return ids;
}

// Only one sign is dropped: "@kiv" and "kiv" both give "kiv", while "@@kiv" gives "@kiv".
std::string handleKey(std::string_view handle)
{
    if (handle.starts_with('@'))
        handle.remove_prefix(1);
    return std::string(handle);
}

PublicCatalogManager::PublicCatalogManager(Options options, MainQueue& mainQueue)
    : m_options(std::move(options))
    , m_observers(mainQueue)
    , m_work(std::make_unique<base::BackgroundWork>(mainQueue))
{
    load();
}

// Defined here because destroying the unique_ptr needs the complete BackgroundWork type, which the
// header only declares.
PublicCatalogManager::~PublicCatalogManager() = default;

std::string PublicCatalogManager::siteFolder() const
{
    auto folder = m_options.settings.stringForKey(kSiteFolderKey);
    return folder && !folder->empty() ? *folder : m_options.defaultSiteFolder;
}

// A catalogue is saved into the site's own folder and that folder deployed
// whole, so a folder made empty here would replace the live site: a missing
// one is said, never made.
std::optional<std::string> PublicCatalogManager::missingSiteFolder() const
{
    auto folder = siteFolder();
    // With an error code is_directory does not throw; a folder that cannot be examined yields
    // false and is reported as missing.
    std::error_code ignored;
    if (std::filesystem::is_directory(folder, ignored))
        return std::nullopt;
    return fmt::format("the catalogue site's folder {} does not exist. Put the catalogue site there, or set \"{}\" to the folder that "
                       "holds it, then try again.",
        folder, kSiteFolderKey);
}

std::string PublicCatalogManager::siteBaseURL() const
{
    auto base = m_options.settings.stringForKey(kSiteBaseURLKey).value_or(m_options.defaultSiteBaseURL);
    // Removes all trailing slashes, so "site//" becomes "site".
    while (base.ends_with('/'))
        base.pop_back();
    return base;
}

std::string PublicCatalogManager::nowText() const
{
    return time::iso8601(nowFrom(m_options.clock));
}

void PublicCatalogManager::load()
{
    if (!m_dirty)
        forceLoad();
}

void PublicCatalogManager::forceLoad()
{
    auto path = catalogFile();
    // Everything is reset before the read. A missing file thus gives an empty catalogue without an
    // error, which can be edited and saved; an undecodable one gives an empty catalogue with an
    // error, which makes save refuse.
    m_catalog = Catalog {};
    m_lastLoadError.reset();
    if (base::fileExists(path)) {
        // Inside the lambda KIV_TRY turns a failed read into the same kind of result as a failed
        // decode, so one branch reports both.
        auto decoded = [&]() -> Expected<Catalog> { return decodeCatalog(KIV_TRY(base::readFile(path))); }();
        if (decoded)
            m_catalog = std::move(*decoded);
        else
            m_lastLoadError = fmt::format("catalog.json is unreadable: {}", decoded.error().message);
    }
    m_dirty = false;
    changed();
}

// The dirty flag alone could not tell push whether an edit came while a deploy was running; the
// counter can.
void PublicCatalogManager::publish(Catalog catalog)
{
    m_catalog = std::move(catalog);
    m_dirty = true;
    ++m_edits;
    changed();
}

// The entry is built anew from the fields: an optional left absent is cleared, not taken from the
// old entry. Only the prior bundle is carried over.
void PublicCatalogManager::upsert(CatalogEntryFields fields)
{
    if (!m_catalog)
        return;
    auto catalog = *m_catalog;
    CatalogMod entry { .displayName = std::move(fields.displayName),
        .icon = std::move(fields.icon),
        .status = std::move(fields.status),
        .description = std::move(fields.description),
        .creatorHandle = std::move(fields.creatorHandle),
        .creatorPubkey = std::move(fields.creatorPubkey),
        .bundleURL = std::move(fields.bundleURL),
        .bundleHash = std::move(fields.bundleHash),
        .modVersion = std::move(fields.modVersion),
        .priceUSD = std::move(fields.priceUSD),
        .priorBundle = std::nullopt };
    bool released = false;
    if (auto old = catalog.mods.find(fields.id); old != catalog.mods.end()) {
        const auto& before = old->second;
        // An entry that had neither address nor hash has nothing to supersede, so its first bundle
        // is no release. Going from version 1.0 to 1.1 stores the 1.0 bundle as prior; a later
        // change of the display name alone keeps that snapshot, and a move to 1.2 replaces it with
        // 1.1.
        if (bundleChanged(before, entry) && (before.bundleURL || before.bundleHash)) {
            entry.priorBundle = PriorBundleSnapshot { before.bundleURL, before.bundleHash, before.modVersion, nowText() };
            released = true;
        } else {
            entry.priorBundle = before.priorBundle;
        }
    }
    // Read before the entry is moved into the map on the next line.
    auto version = entry.modVersion.value_or(std::string(SoakWindowLedger::kUnknownVersion));
    catalog.mods[fields.id] = std::move(entry);
    // A known id keeps its place in the curation; a new one goes to the end.
    if (std::ranges::find(catalog.curation, fields.id) == catalog.curation.end())
        catalog.curation.push_back(fields.id);
    publish(std::move(catalog));
    // The ledger is told once the new entry is in the catalogue.
    if (released)
        m_options.ledger.versionPublished(fields.id, version);
}

void PublicCatalogManager::remove(const std::string& id)
{
    if (!m_catalog)
        return;
    auto catalog = *m_catalog;
    catalog.mods.erase(id);
    // Erases every repetition of the id, since setCuration allows repeats.
    std::erase(catalog.curation, id);
    publish(std::move(catalog));
}

void PublicCatalogManager::setStatus(const std::string& id, const std::string& status)
{
    // Without the check for the id, the subscript below would create an empty entry.
    if (!m_catalog || !m_catalog->mods.contains(id))
        return;
    auto catalog = *m_catalog;
    catalog.mods[id].status = status;
    publish(std::move(catalog));
}

void PublicCatalogManager::setCuration(const std::vector<std::string>& ids)
{
    if (!m_catalog)
        return;
    auto catalog = *m_catalog;
    catalog.curation.clear();
    // With an entry for a only, the ids a, x, a become a, a.
    std::ranges::copy_if(ids, std::back_inserter(catalog.curation), [&](const std::string& id) { return catalog.mods.contains(id); });
    publish(std::move(catalog));
}

void PublicCatalogManager::registerHandleBinding(std::string_view handle, const std::string& pubkey, bool verified)
{
    if (!m_catalog)
        return;
    auto catalog = *m_catalog;
    auto handles = catalog.handles.value_or(std::map<std::string, HandleBinding> {});
    // Overwrites an existing binding and its claim time. Refusing a conflicting key is left to
    // bindCreatorHandle.
    handles[handleKey(handle)] = HandleBinding { .pubkey = pubkey, .claimedAt = nowText(), .verified = verified };
    catalog.handles = std::move(handles);
    publish(std::move(catalog));
}

void PublicCatalogManager::removeHandleBinding(std::string_view handle)
{
    if (!m_catalog)
        return;
    auto catalog = *m_catalog;
    auto handles = catalog.handles.value_or(std::map<std::string, HandleBinding> {});
    handles.erase(handleKey(handle));
    // Removing the last binding makes the whole member absent, not an empty map.
    catalog.handles = handles.empty() ? std::nullopt : std::optional(std::move(handles));
    publish(std::move(catalog));
}

Expected<void> PublicCatalogManager::save()
{
    // Comes first because a failed load leaves an empty catalogue in m_catalog, which would
    // otherwise be written over the unreadable file.
    if (m_lastLoadError)
        return fail(*m_lastLoadError);
    if (!m_catalog)
        return fail("No catalogue is loaded.");
    if (auto missing = missingSiteFolder())
        return fail("Not saved: " + *missing);
    // Stamping a copy means a failed write leaves the held catalogue and its old `updated` as they
    // were.
    auto copy = *m_catalog;
    copy.updated = nowText();
    // A version of 3 or more is kept, never lowered to 2.
    if (shouldBumpToV2(copy) && copy.version < 3)
        copy.version = 2;
    KIV_TRY(base::writeFileAtomically(catalogFile(), encodeCatalog(copy)));
    m_catalog = std::move(copy);
    // Bypasses publish, so a save neither counts as an edit nor marks the catalogue dirty.
    changed();
    return {};
}

} // namespace kiv::virurodo
