#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kiv::keychain {
class Keychain;
}

namespace kiv::didodura {

class DraftPublisher;
class HandleClaim;
struct StaticScanSummary;
class ManifestSigner;
class ModuleDraftStore;
class PublishedIndex;
class PublishingIdentity;
class VirUrodoGate;

// The drafts, the creator handle, the publishing identity and signer, the published index,
// publishing and the store install gate, made together by a program's
// composition root from a few shared pieces. The forge tools and the
// module-maker app use what this hands out.
class ModuleForgeServices {
public:
    struct Dependencies {
        // The drafts root, one folder per draft.
        std::string draftsDirectory;
        // This user's published tree.
        std::string publishedModulesDirectory;
        // Holds virurodo-quarantine/.
        std::string dataDirectory;
        // The value of KIV_PUBLISHED_MODULES_DIR, read once by the caller;
        // only the install gate honours it.
        std::optional<std::string> publishedModulesOverride;
        keychain::Keychain& keychain;
        // The static analysis gate publishing runs first; the real one when
        // absent.
        std::function<Expected<StaticScanSummary>(const std::string&)> scan;
        // Wall-clock time; the system clock when absent.
        std::function<time::TimePoint()> now;
    };

    explicit ModuleForgeServices(Dependencies dependencies);
    ~ModuleForgeServices();
    ModuleForgeServices(const ModuleForgeServices&) = delete;
    ModuleForgeServices& operator=(const ModuleForgeServices&) = delete;

    // Used on the main thread only.
    ModuleDraftStore& draftStore() { return *m_draftStore; }
    PublishingIdentity& identity() { return *m_identity; }
    // This user's claimed creator handle, stamped into what is published.
    HandleClaim& handleClaim() { return *m_handleClaim; }
    ManifestSigner& signer() { return *m_signer; }
    PublishedIndex& publishedIndex() { return *m_index; }
    DraftPublisher& publisher() { return *m_publisher; }
    VirUrodoGate& gate() { return *m_gate; }

private:
    std::unique_ptr<HandleClaim> m_handleClaim;
    std::unique_ptr<PublishingIdentity> m_identity;
    std::unique_ptr<ManifestSigner> m_signer;
    std::unique_ptr<PublishedIndex> m_index;
    std::unique_ptr<DraftPublisher> m_publisher;
    std::unique_ptr<ModuleDraftStore> m_draftStore;
    std::unique_ptr<VirUrodoGate> m_gate;
};

} // namespace kiv::didodura
