#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::didodura {

class PublishingIdentity;

// Decides, from where a bundle's manifest lies and, for downloaded bundles,
// from its signature, whether the assistant's install tool may install it:
// this user's own published tree passes as it is; the store quarantine
// passes only a bundle signed by this machine's publishing key whose files
// match the signed digests. Only reads.
class VirUrodoGate {
public:
    struct Locations {
        // The published-modules folder, or the folder KIV_PUBLISHED_MODULES_DIR names.
        std::string publishedTree;
        // <dataDir>/virurodo-quarantine.
        std::string quarantine;

        // `publishedOverride` is the value of KIV_PUBLISHED_MODULES_DIR; an
        // empty one leaves the default.
        static Locations resolve(const std::string& dataDirectory, const std::optional<std::string>& publishedOverride);
    };

    // One line per verdict on a quarantined bundle; standard output by default.
    using Log = std::function<void(const std::string&)>;

    VirUrodoGate(Locations locations, PublishingIdentity& identity, Log log = {});

    bool isAcceptable(const std::string& manifestPath);
    // The key, lower-cased, equals this machine's publishing key; creates
    // the identity when there is none, and any failure answers false.
    bool isTrustedPublisher(std::string_view publicKeyHex);

private:
    bool verifySignedManifest(const std::string& manifestPath);
    void print(const std::string& line) const;

    Locations m_locations;
    PublishingIdentity& m_identity;
    Log m_log;
};

} // namespace kiv::didodura
