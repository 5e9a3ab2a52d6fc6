// The creator handle: claiming it, reporting it with the publishing key, and
// clearing it. Local only; they run on the caller's thread, as the keychain
// accessors are safe anywhere.

#include "KivDidOdura/Tools/DidOduraTools.h"

#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivDidOdura/HandleClaim.h"
#include "KivDidOdura/Signing/PublishingIdentity.h"

#include "KivBase/NlohmannJson.h"

namespace kiv::didodura {
namespace {

using Json = nlohmann::json;

// This tool's own words for two refusals; the rest use the rule's text.
std::string claimError(HandleError error)
{
    switch (error) {
    case HandleError::reservedLengthTier:
        return "1- and 2-letter handles are reserved tier; use 3+ characters.";
    case HandleError::reservedWord:
        return "Reserved word — that handle cannot be claimed.";
    default:
        return std::string(description(error));
    }
}

} // namespace

Expected<std::string> DidOduraTools::execClaimHandle(const nlohmann::json& arguments)
{
    auto handle = stringArgument(arguments, "handle", kMaxHandleBytes);
    if (handle.empty())
        return fail(toolJSON({ { "ok", false }, { "error", "Missing 'handle' argument." } }, "{}"));
    auto& claim = m_dependencies.forge.handleClaim();
    if (auto claimed = claim.claimLocally(handle); !claimed)
        return fail(toolJSON({ { "ok", false }, { "error", claimError(claimed.error()) } }, "{}"));
    auto stored = claim.claimedHandle();
    auto shown = stored ? *stored : HandleClaim::validate(handle).value_or(handle);
    return toolJSON({ { "ok", true }, { "handle", "@" + shown }, { "note", "Claimed locally. Next forge_publish will stamp this handle into the manifest." } }, "{}");
}

Expected<std::string> DidOduraTools::execHandleStatus(const nlohmann::json&)
{
    Json status = Json::object();
    auto stored = m_dependencies.forge.handleClaim().claimedHandle();
    status["claimedHandle"] = stored ? Json("@" + *stored) : Json(nullptr);
    auto& identity = m_dependencies.forge.identity();
    // Reading the key makes the pair when there is none yet.
    if (auto key = identity.publicKeyHex())
        status["publicKey"] = *key;
    if (auto fingerprint = identity.fingerprint()) {
        status["creatorNamespace"] = fingerprint->substr(0, PublishingIdentity::kNamespaceLength);
        status["fingerprint"] = *fingerprint;
    }
    return toolJSON(status, "{}");
}

Expected<std::string> DidOduraTools::execClearHandle(const nlohmann::json&)
{
    m_dependencies.forge.handleClaim().clearLocalClaim();
    return toolJSON({ { "ok", true }, { "note", "Local handle claim cleared. Publishing identity (keypair) untouched." } }, "{}");
}

} // namespace kiv::didodura
