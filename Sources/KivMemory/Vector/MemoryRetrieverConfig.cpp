/*
 * Keeps one set of search knobs in memory and mirrors it in a JSON file. Reads load the file
 * lazily and then answer from the cached members, while promote and resetToDefaults both go
 * through adoptLocked, which replaces the file and then the cache. One mutex covers the cached
 * knobs, their provenance and the loaded flag, so a reader never sees half of a change. Methods
 * ending in Locked expect the caller to hold that mutex and must not lock it themselves.
 */
#include "KivMemory/Vector/MemoryRetrieverConfig.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"

#include <cmath>

namespace kiv::memory {

namespace {

bool within(double value, double low, double high)
{
    return !std::isnan(value) && value >= low && value <= high;
}

struct StoredConfig {
    MemoryRetrieverKnobs knobs;
    std::optional<std::string> manifest;
    std::optional<time::TimePoint> at;
};

// The four knobs are required, the manifest and date may be absent. A date that is present but
// cannot be parsed fails the whole decode, so good knobs beside it are not used either. Ranges are
// left to the caller.
Expected<StoredConfig> decode(const std::string& text)
{
    auto value = KIV_TRY(json::parse(text));
    if (!value.is_object())
        return fail("The retriever settings are not a JSON object.");
    const auto* knobs = KIV_TRY(json::object(value, "knobs"));
    StoredConfig stored;
    stored.knobs.rrfK = KIV_TRY(json::number(*knobs, "rrfK"));
    stored.knobs.vectorWeight = KIV_TRY(json::number(*knobs, "vectorWeight"));
    stored.knobs.keywordWeight = KIV_TRY(json::number(*knobs, "keywordWeight"));
    stored.knobs.fetchMultiplier = KIV_TRY(json::integer(*knobs, "fetchMultiplier"));
    stored.manifest = KIV_TRY(json::optionalString(value, "promotedFromManifest"));
    if (auto at = KIV_TRY(json::optionalString(value, "promotedAt")))
        stored.at = KIV_TRY(time::parseIso8601(*at));
    return stored;
}

} // namespace

bool MemoryRetrieverKnobs::isValid() const
{
    return within(rrfK, kMinRrfK, kMaxRrfK) && within(vectorWeight, kMinWeight, kMaxWeight)
        && within(keywordWeight, kMinWeight, kMaxWeight) && fetchMultiplier >= kMinFetchMultiplier
        && fetchMultiplier <= kMaxFetchMultiplier;
}

std::string MemoryRetrieverConfig::pathIn(const std::string& supportDirectory)
{
    return supportDirectory + "/" + kFileName;
}

MemoryRetrieverConfig::MemoryRetrieverConfig(Options options)
    : m_filePath(std::move(options.filePath))
    , m_now(std::move(options.now))
{
}

void MemoryRetrieverConfig::ensureLoadedLocked()
{
    if (m_loaded)
        return;
    // Set before the file is touched, so a failed read or decode is not tried again on each call;
    // the defaults then stay until a promote or reset succeeds.
    m_loaded = true;
    if (!base::fileExists(m_filePath))
        return;
    auto text = base::readFile(m_filePath);
    if (!text)
        return;
    auto stored = decode(*text);
    // Knobs and provenance are taken over together or not at all, so defaults are never shown with
    // the manifest of a rejected file.
    if (!stored || !stored->knobs.isValid())
        return;
    m_cached = stored->knobs;
    m_promotedFromManifest = stored->manifest;
    m_promotedAt = stored->at;
}

MemoryRetrieverKnobs MemoryRetrieverConfig::current()
{
    std::lock_guard lock(m_mutex);
    ensureLoadedLocked();
    return m_cached;
}

RetrieverProvenance MemoryRetrieverConfig::provenance()
{
    std::lock_guard lock(m_mutex);
    ensureLoadedLocked();
    return { m_promotedFromManifest, m_promotedAt };
}

Expected<MemoryRetrieverKnobs> MemoryRetrieverConfig::promote(const MemoryRetrieverKnobs& knobs, const std::optional<std::string>& fromManifest)
{
    // Refused before the lock and the write, so bad knobs never reach the file, where the next
    // start would discard them.
    if (!knobs.isValid())
        return fail(kOutOfRange);
    std::lock_guard lock(m_mutex);
    // The old file need not be loaded first, because adopting replaces every cached field. Without
    // an injected clock the real time is used.
    KIV_TRY(adoptLocked({ knobs, fromManifest, m_now ? m_now() : time::Clock::now() }));
    return knobs;
}

Expected<MemoryRetrieverKnobs> MemoryRetrieverConfig::resetToDefaults()
{
    std::lock_guard lock(m_mutex);
    // Writes the defaults out instead of deleting the file. With no manifest and no date, the
    // provenance becomes empty as well.
    KIV_TRY(adoptLocked({ MemoryRetrieverKnobs::defaults(), std::nullopt, std::nullopt }));
    return m_cached;
}

Expected<void> MemoryRetrieverConfig::adoptLocked(const Adopted& adopted)
{
    json::Value file {
        { "knobs",
            { { "fetchMultiplier", adopted.knobs.fetchMultiplier }, { "keywordWeight", adopted.knobs.keywordWeight },
                { "rrfK", adopted.knobs.rrfK }, { "vectorWeight", adopted.knobs.vectorWeight } } },
    };
    if (adopted.manifest)
        file["promotedFromManifest"] = *adopted.manifest;
    if (adopted.at)
        file["promotedAt"] = time::iso8601(*adopted.at);
    // An error in either of these two steps returns here, before the members below change.
    KIV_TRY(base::createDirectories(base::parentDirectory(m_filePath)));
    KIV_TRY(base::writeFileAtomically(m_filePath, json::dump(file, json::Layout::pretty)));
    m_cached = adopted.knobs;
    m_promotedFromManifest = adopted.manifest;
    m_promotedAt = adopted.at;
    // Needed when a change comes before the first read: otherwise the next current() would load
    // the file again over the values just adopted.
    m_loaded = true;
    return {};
}

} // namespace kiv::memory
