#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::immune {
class ImmuneBus;
}
namespace kiv::musicgen {
class MusicGenEngine;
}

namespace kiv::brain {

// What POST /v1/music reads: the cloud song client, the user's key (asked
// for each request) and where an undecodable body is reported.
struct MusicRouteServices {
    std::shared_ptr<musicgen::MusicGenEngine> engine;
    std::function<std::optional<std::string>()> apiKey;
    immune::ImmuneBus* immuneBus { nullptr };
};

// POST /v1/music: one song from {prompt, instrumental?, title?} through the
// cloud song client, answered with its title, file, link, length and size.
ResponseBytes musicGenerateResponse(std::string_view body, const MusicRouteServices& services);

} // namespace kiv::brain
