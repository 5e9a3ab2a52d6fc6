/*
 * Fills the bridge's slots with closures over the forge, the developer unlock and the module
 * loader. Handles are trimmed and lowercased before they are validated or claimed, and a preview
 * looks up the newest published bundle and installs its manifest as background work. The closures
 * refer to the services they were bound over, so those must outlive the slots.
 */
#include "KivDesktop/VirUrodo/ModAdminBinding.h"

#include "KivBase/KIVLog.h"

#include "KivAppKit/DevUnlock.h"
#include "KivBase/Ascii.h"
#include "KivBase/BackgroundWork.h"
#include "KivBase/Files.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivDidOdura/HandleClaim.h"
#include "KivDidOdura/ModuleLoader.h"
#include "KivDidOdura/Signing/PublishingIdentity.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace kiv::desktop {

namespace {

// " Ada\n" becomes "ada", so validating and claiming work on the same form of a handle.
std::string trimmedLowercase(const std::string& raw)
{
    return text::lowercased(text::trimmed(raw, " \t\r\n\v\f"));
}

// Folds a failed result and an empty value into "none", so a status field never holds an empty
// string. The result is taken by value so that its content can be moved out.
template <typename Result>
std::optional<std::string> valueOf(Result result)
{
    if (!result || result->empty())
        return std::nullopt;
    return std::move(*result);
}

virurodo::IdentityStatus identityStatus(didodura::ModuleForgeServices& forge)
{
    virurodo::IdentityStatus status;
    // "ada" and "@ada" both show as "@ada"; an empty stored handle counts as none.
    if (auto handle = forge.handleClaim().claimedHandle(); handle && !handle->empty())
        status.handle = handle->starts_with('@') ? *handle : "@" + *handle;
    auto& identity = forge.identity();
    status.pubkeyHex = valueOf(identity.publicKeyHex());
    status.creatorNamespace = valueOf(identity.creatorNamespace());
    status.fingerprintFull = valueOf(identity.fingerprint());
    return status;
}

didodura::ShortHandles shortHandles(const appkit::DevUnlock& devUnlock)
{
    // Read anew at each validation or claim, so a changed unlock state takes effect without
    // binding the bridge again.
    return devUnlock.isUnlocked() ? didodura::ShortHandles::allow : didodura::ShortHandles::refuse;
}

virurodo::HandleValidation refused(std::string normalized, didodura::HandleError error)
{
    // The normalized text goes back with the error, so the caller can see which form was refused.
    return { .ok = false, .normalized = std::move(normalized), .error = std::string(didodura::description(error)) };
}

// Seconds of the folder's creation; the distant past when it cannot be read.
long long creationSeconds(const std::string& path)
{
    // statx can succeed on a file system that keeps no creation time, so the returned mask must be
    // checked as well.
    struct statx info {};
    // The smallest value sorts last in a descending order, so an undated bundle is picked only
    // when none has a date.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_BTIME))
        return std::numeric_limits<long long>::min();
    return info.stx_btime.tv_sec;
}

// The key also signs module manifests, so it signs only what a backend's
// nonce looks like: 16 to 128 letters, digits, "_" and "-".
bool isChallengeNonce(std::string_view bytes)
{
    // A JSON text already fails on its braces and quotes, and so does anything with spaces or
    // dots.
    return bytes.size() >= 16 && bytes.size() <= 128
        && std::ranges::all_of(bytes, [](char c) { return base::isAsciiLetterOrDigit(c) || c == '_' || c == '-'; });
}

void preview(const ModAdminBindingParts& parts, const std::string& moduleId, virurodo::ModAdminBridge::Done done)
{
    // The two refusals below answer through done before this function returns; otherwise done is
    // handed to the background work along with the install.
    auto bundle = newestPublishedBundle(parts.publishedModulesDirectory, moduleId);
    if (!bundle) {
        done(false);
        return;
    }
    auto manifest = *bundle + "/manifest.json";
    if (!base::fileExists(manifest)) {
        base::KIVLog::warn("preview: manifest missing at " + manifest, "ModAdmin");
        done(false);
        return;
    }
    // The job copies the loader's pointer and the path, not the parts, so the loader itself must
    // live until the install has ended.
    parts.work.run(
        [loader = parts.loader, manifest] {
            auto installed = loader->install(manifest, std::nullopt);
            if (!installed)
                base::KIVLog::warn("preview: install failed — " + installed.error().description(), "ModAdmin");
            return installed.has_value();
        },
        std::move(done));
}

} // namespace

std::optional<std::string> newestPublishedBundle(const std::string& publishedModulesDirectory, const std::string& moduleId)
{
    auto folder = publishedModulesDirectory + "/" + moduleId;
    std::error_code error;
    // With the error code, a missing or unreadable folder is reported here instead of thrown.
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        base::KIVLog::warn("preview: no published bundles for " + moduleId, "ModAdmin");
        return std::nullopt;
    }
    std::vector<std::pair<long long, std::string>> bundles;
    for (const auto& entry : entries) {
        auto name = entry.path().filename().string();
        if (!name.starts_with('.'))
            bundles.emplace_back(creationSeconds(entry.path().string()), name);
    }
    if (bundles.empty())
        return std::nullopt;
    // Pairs compare by seconds, then by name: of (100, "c"), (200, "a") and (200, "b") the last
    // one comes first.
    std::ranges::sort(bundles, std::greater<> {});
    return folder + "/" + bundles.front().second;
}

void bindModAdminBridge(virurodo::ModAdminBridge& bridge, const ModAdminBindingParts& parts)
{
    auto& forge = parts.forge;
    const auto& devUnlock = parts.devUnlock;
    bridge.identityStatus = [&forge] { return identityStatus(forge); };
    bridge.validateHandle = [&devUnlock](const std::string& raw) -> virurodo::HandleValidation {
        auto normalized = trimmedLowercase(raw);
        // On success the validator's own result is returned as the normalized handle; on refusal
        // it is the text passed in.
        auto valid = didodura::HandleClaim::validate(normalized, shortHandles(devUnlock));
        if (!valid)
            return refused(std::move(normalized), valid.error());
        return { .ok = true, .normalized = std::move(*valid), .error = std::nullopt };
    };
    bridge.claimHandle = [&forge, &devUnlock](const std::string& raw) -> virurodo::HandleValidation {
        auto normalized = trimmedLowercase(raw);
        auto claimed = forge.handleClaim().claimLocally(normalized, shortHandles(devUnlock));
        if (!claimed)
            return refused(std::move(normalized), claimed.error());
        // Reads the claim back so that the answer shows the handle as stored, and falls back to
        // the normalized input when nothing is there.
        auto stored = forge.handleClaim().claimedHandle();
        return { .ok = true, .normalized = stored && !stored->empty() ? *stored : normalized, .error = std::nullopt };
    };
    bridge.clearHandle = [&forge] { forge.handleClaim().clearLocalClaim(); };
    bridge.signCreatorChallenge = [&forge](std::string_view bytes) -> std::optional<std::string> {
        // Refused before the identity is asked to sign; a failed signature below gives the same
        // empty answer.
        if (!isChallengeNonce(bytes))
            return std::nullopt;
        auto signature = forge.identity().sign(bytes);
        return signature ? std::optional(std::move(*signature)) : std::nullopt;
    };
    // The closure copies the parts and so owns the directory string, while the references inside
    // still point to the caller's services. Without a loader the slot is left untouched.
    if (parts.loader)
        bridge.previewSubmission = [parts](const std::string& moduleId, virurodo::ModAdminBridge::Done done) { preview(parts, moduleId, std::move(done)); };
}

} // namespace kiv::desktop
