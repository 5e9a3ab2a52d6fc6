/*
 * Chooses where secrets live: in files alone when no session bus is configured or the Secret
 * Service cannot be reached, otherwise in the Secret Service with the files behind it.
 */
#include "KivKeychain/Keychain.h"

#include "KivBase/Environment.h"
#include "KivBase/KIVLog.h"
#include "KivKeychain/FallbackKeychain.h"
#include "KivKeychain/FileKeychain.h"
#include "KivKeychain/SecretServiceKeychain.h"

#include <cstdio>
#include <memory>

namespace kiv::keychain {

std::unique_ptr<Keychain> Keychain::forDataDirectory(const std::string& dataDirectory)
{
    auto files = std::make_unique<FileKeychain>(dataDirectory);
    if (!SecretServiceKeychain::sessionBusConfigured())
        return files;
    auto secretService = SecretServiceKeychain::create();
    if (!secretService) {
        base::KIVLog::warn(secretService.error().message + " Secrets are kept in " + files->folder() + " instead.", "Keychain");
        return files;
    }
    return std::make_unique<FallbackKeychain>(std::move(*secretService), std::move(files));
}

Keychain& Keychain::system()
{
    // Built on the first call, and once even if threads race for it; the store chosen then stays
    // for the process.
    static const std::unique_ptr<Keychain> instance = forDataDirectory(base::kivDataDirectory());
    return *instance;
}

} // namespace kiv::keychain
