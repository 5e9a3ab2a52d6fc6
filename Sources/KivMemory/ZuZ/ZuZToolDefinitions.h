#pragma once

#include "KivBase/NlohmannJson.h"

#include <array>
#include <optional>
#include <string_view>

namespace kiv::memory {

// The five memory tools in the function-definition envelope
// ({"type":"function","function":{name, description, parameters}}).
struct ZuZToolDefinitions {
    static constexpr std::array<std::string_view, 5> toolNames { "zuz_recall", "zuz_teach", "zuz_forget", "zuz_entities", "zuz_timeline" };
    // The categories zuz_teach's schema offers, and the only ones it stores.
    static constexpr std::array<std::string_view, 6> teachCategories { "fact", "preference", "instruction", "person", "project", "event" };

    // Exact, case-sensitive name; nothing for any other name.
    static std::optional<nlohmann::json> definition(std::string_view name);
};

} // namespace kiv::memory
