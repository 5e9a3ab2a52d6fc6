#pragma once

#include "KivKeychain/Keychain.h"

#include <chrono>
#include <memory>

namespace kiv::keychain {

// Secrets kept by the desktop's Secret Service (GNOME Keyring, KWallet...)
// through libsecret, as items with the attributes "service" and "account".
// Every call gives up after a bounded wait, so a bus on which no service
// answers cannot hang the caller.
class SecretServiceKeychain final : public Keychain {
public:
    static constexpr std::chrono::seconds kCallTimeout { 5 };

    // Whether the session bus looks usable: DBUS_SESSION_BUS_ADDRESS is set
    // and not "disabled:".
    static bool sessionBusConfigured();

    // A store over the Secret Service, or an error when no session bus is
    // configured or no Secret Service answers a probe in time.
    static Expected<std::unique_ptr<SecretServiceKeychain>> create();

    Expected<std::optional<std::string>> get(std::string_view service, std::string_view account) override;
    Expected<void> set(std::string_view service, std::string_view account, std::string_view secret) override;
    Expected<void> remove(std::string_view service, std::string_view account) override;

private:
    SecretServiceKeychain() = default;
};

} // namespace kiv::keychain
