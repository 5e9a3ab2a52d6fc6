#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::virurodo {

// The creator's identity as the store administration shows it; all absent
// stands for "not known".
struct IdentityStatus {
    // Always with one leading "@"; absent when none is claimed.
    std::optional<std::string> handle {};
    // 64 lower-case hexadecimal digits.
    std::optional<std::string> pubkeyHex {};
    // The first 16 digits of the fingerprint.
    std::optional<std::string> creatorNamespace {};
    std::optional<std::string> fingerprintFull {};

    friend bool operator==(const IdentityStatus&, const IdentityStatus&) = default;
};

struct HandleValidation {
    bool ok { false };
    // Without the "@" after a success; the trimmed lower-cased input after a failure.
    std::string normalized {};
    // The rule's text when `ok` is false.
    std::optional<std::string> error {};

    friend bool operator==(const HandleValidation&, const HandleValidation&) = default;
};

// One step of a catalogue install, in the order downloading (repeatedly),
// verifying, installing, then succeeded or failed.
struct CatalogInstallEvent {
    enum class Kind { downloading, verifying, installing, succeeded, failed };
    Kind kind { Kind::downloading };
    // Downloading: from 0 to at most 0.99.
    double progress { 0 };
    // Succeeded: the module's display name; failed: the message to show.
    std::string text {};

    static CatalogInstallEvent downloading(double progress) { return { Kind::downloading, progress, {} }; }
    static CatalogInstallEvent verifying() { return { Kind::verifying, 0, {} }; }
    static CatalogInstallEvent installing() { return { Kind::installing, 0, {} }; }
    static CatalogInstallEvent succeeded(std::string displayName) { return { Kind::succeeded, 0, std::move(displayName) }; }
    static CatalogInstallEvent failed(std::string message) { return { Kind::failed, 0, std::move(message) }; }

    friend bool operator==(const CatalogInstallEvent&, const CatalogInstallEvent&) = default;
};

// The one way the store's administration and creator code reaches the
// desktop's services: seven function slots the desktop's store assembly
// fills once. Callers read a slot when they use it and show their own "not
// wired" behaviour while it is empty. Main thread only: every slot is called
// there, answers there (the asynchronous ones through their `done`), and
// never throws.
struct ModAdminBridge {
    using Done = std::function<void(bool)>;

    // Installs this user's newest published bundle of the module, off the
    // main thread; `done` says whether it installed.
    std::function<void(const std::string& moduleId, Done done)> previewSubmission {};
    std::function<IdentityStatus()> identityStatus {};
    std::function<HandleValidation(const std::string& raw)> validateHandle {};
    // Validates and stores the handle as this computer's claim.
    std::function<HandleValidation(const std::string& raw)> claimHandle {};
    std::function<void()> clearHandle {};
    // The 64-byte signature of exactly these bytes; nothing when signing failed.
    std::function<std::optional<std::string>(std::string_view bytes)> signCreatorChallenge {};
    // Downloads, checks and installs a catalogue bundle; `onEvent` hears
    // each step and `done` whether the module is installed.
    std::function<void(const std::string& modId, const std::string& bundleURL, const std::optional<std::string>& expectedHash,
        std::function<void(const CatalogInstallEvent&)> onEvent, Done done)>
        installFromCatalog;
};

// The text a caller shows while `installFromCatalog` is empty.
inline constexpr std::string_view kInstallBridgeNotWired = "Install bridge not wired — try restarting Kiv.";

} // namespace kiv::virurodo
