#include "KivKeychain/FallbackKeychain.h"

namespace kiv::keychain {

FallbackKeychain::FallbackKeychain(std::unique_ptr<Keychain> preferred, std::unique_ptr<Keychain> fallback)
    : m_preferred(std::move(preferred))
    , m_fallback(std::move(fallback))
{
}

Expected<std::optional<std::string>> FallbackKeychain::get(std::string_view service, std::string_view account)
{
    auto preferred = m_preferred->get(service, account);
    if (preferred && preferred->has_value())
        return preferred;
    auto fallback = m_fallback->get(service, account);
    if (fallback && fallback->has_value())
        return fallback;
    // A preferred store that could not be asked may still hold the secret,
    // so "not found" is only claimed when it answered.
    if (!preferred)
        return preferred;
    return fallback;
}

Expected<void> FallbackKeychain::set(std::string_view service, std::string_view account, std::string_view secret)
{
    if (auto stored = m_preferred->set(service, account, secret); !stored)
        return m_fallback->set(service, account, secret);
    // A copy left by an earlier fall-back would be stale now; an error here
    // leaves at worst a stale copy that reads never reach while the preferred
    // store answers.
    (void)m_fallback->remove(service, account);
    return {};
}

Expected<void> FallbackKeychain::remove(std::string_view service, std::string_view account)
{
    auto preferred = m_preferred->remove(service, account);
    auto fallback = m_fallback->remove(service, account);
    if (!preferred)
        return preferred;
    return fallback;
}

} // namespace kiv::keychain
