#pragma once

#include "KivBase/Error.h"
#include "KivBrain/Gateway/GatewayResponse.h"

#include "KivBase/NlohmannJson.h"

#include <functional>
#include <string>
#include <string_view>

namespace kiv::brain {

// Calls one video tool with its arguments and answers the tool's text.
using VideoToolRunner = std::function<Expected<std::string>(const std::string& toolName, const nlohmann::json::object_t& args)>;

// The most a video route reads: its arguments are a few paths and numbers.
inline constexpr std::size_t kMaxVideoRouteBody = 64 * 1024;

// The body must be a JSON object (400 "expected a JSON object body") of at
// most 64 KiB (413); the tool's text is the 200 answer, whatever it says.
ResponseBytes videoAnimationToolResponse(std::string_view toolName, std::string_view body, const VideoToolRunner& tools);

} // namespace kiv::brain
