#include "KivDesktop/Core/GatewayAddress.h"

#include "KivBrain/BrainConfig.h"

#include <fmt/format.h>

namespace kiv::desktop {

std::string GatewayAddress::baseURL() const
{
    return fmt::format("http://{}:{}", brain::BrainConfig::host, port());
}

} // namespace kiv::desktop
