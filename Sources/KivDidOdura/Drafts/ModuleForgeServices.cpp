/*
 * Builds the publishing services once and wires them together, each step passing references or raw
 * pointers to objects made in earlier steps. The creation order therefore matters, and it matches
 * the order of the members in the class, so destruction runs in reverse and every user goes before
 * what it uses.
 */
#include "KivDidOdura/Drafts/ModuleForgeServices.h"

#include "KivDidOdura/Drafts/DraftPublisher.h"
#include "KivDidOdura/Drafts/ModuleDraftStore.h"
#include "KivDidOdura/HandleClaim.h"
#include "KivDidOdura/Publishing/PublishedIndex.h"
#include "KivDidOdura/Publishing/VirUrodoGate.h"
#include "KivDidOdura/Signing/ManifestSigner.h"
#include "KivDidOdura/Signing/PublishingIdentity.h"

namespace kiv::didodura {

ModuleForgeServices::ModuleForgeServices(Dependencies dependencies)
{
    auto now = dependencies.now ? dependencies.now : [] { return time::Clock::now(); };
    const auto& published = dependencies.publishedModulesDirectory;
    m_handleClaim = std::make_unique<HandleClaim>(dependencies.keychain);
    // Asks for the handle at each call instead of copying it now, so a claim made or cleared later
    // is seen by the index and the publisher.
    auto claimedHandle = [handles = m_handleClaim.get()] { return handles->claimedHandle(); };
    m_identity = std::make_unique<PublishingIdentity>(dependencies.keychain);
    m_signer = std::make_unique<ManifestSigner>(*m_identity);
    m_index = std::make_unique<PublishedIndex>(PublishedIndex::Options { published, *m_identity, claimedHandle, now });
    m_publisher = std::make_unique<DraftPublisher>(DraftPublisher::Options {
        .publishedModulesDirectory = published,
        .scan = dependencies.scan ? dependencies.scan : StaticScan(staticAnalysisScan),
        .signer = *m_signer,
        .index = *m_index,
        .claimedHandle = claimedHandle,
        .now = now,
        .log = {},
    });
    // Publishing reaches the store only as a callback into the publisher made just above.
    m_draftStore = std::make_unique<ModuleDraftStore>(ModuleDraftStore::Options {
        .root = dependencies.draftsDirectory,
        .publishedModulesDirectory = published,
        .now = now,
        .publish = [publisher = m_publisher.get()](const PublishSource& source) { return publisher->publish(source); },
    });
    m_gate = std::make_unique<VirUrodoGate>(VirUrodoGate::Locations::resolve(dependencies.dataDirectory, dependencies.publishedModulesOverride), *m_identity);
}

// Defined here because the header only forward-declares the member types, and unique_ptr needs
// them complete to delete them.
ModuleForgeServices::~ModuleForgeServices() = default;

} // namespace kiv::didodura
