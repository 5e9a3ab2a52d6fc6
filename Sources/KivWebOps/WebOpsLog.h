#pragma once

#include <functional>
#include <string_view>

namespace kiv::webops {

enum class WebOpsLogLevel { debug, info, warn, error };

// Where the web operations write their lines: the message, its level and a
// category ("Security", "Tools"). Called from any thread.
using WebOpsLogger = std::function<void(std::string_view message, WebOpsLogLevel level, std::string_view category)>;

} // namespace kiv::webops
