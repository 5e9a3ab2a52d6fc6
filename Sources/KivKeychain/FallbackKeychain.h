#pragma once

#include "KivKeychain/Keychain.h"

#include <memory>

namespace kiv::keychain {

// A preferred store backed by a second one, so that a failure of the first
// loses nothing: a write the preferred store refuses goes to the fallback, a
// read that finds nothing (or fails) in the preferred store asks the
// fallback (its failure is reported only when the fallback holds nothing
// either), and a removal clears both. After a successful write to the
// preferred store, any older copy in the fallback is dropped.
class FallbackKeychain final : public Keychain {
public:
    FallbackKeychain(std::unique_ptr<Keychain> preferred, std::unique_ptr<Keychain> fallback);

    Expected<std::optional<std::string>> get(std::string_view service, std::string_view account) override;
    Expected<void> set(std::string_view service, std::string_view account, std::string_view secret) override;
    Expected<void> remove(std::string_view service, std::string_view account) override;

private:
    std::unique_ptr<Keychain> m_preferred;
    std::unique_ptr<Keychain> m_fallback;
};

} // namespace kiv::keychain
