/*
 * Draws random bytes once, keeps them as base64url text and compares what a client presents
 * against that text; a failed draw gives an empty token, not a null pointer.
 */
#include "KivInAppGateway/InAppToken.h"

#include "KivBase/KIVLog.h"
#include "KivBase/Random.h"
#include "KivCrypto/Encoding.h"

namespace kiv::desktop {

std::shared_ptr<const InAppToken> InAppToken::mint()
{
    auto bytes = base::randomBytes(kRandomBytes);
    if (!bytes) {
        base::KIVLog::warn("no in-app gateway token: " + bytes.error().message, "KivDesktop");
        return std::make_shared<const InAppToken>(std::string());
    }
    return std::make_shared<const InAppToken>(crypto::base64UrlEncode(*bytes));
}

bool InAppToken::accepts(std::string_view presented) const
{
    // The empty check comes first, as an empty `presented` would otherwise equal an empty token.
    return !m_text.empty() && crypto::constantTimeEquals(presented, m_text);
}

} // namespace kiv::desktop
