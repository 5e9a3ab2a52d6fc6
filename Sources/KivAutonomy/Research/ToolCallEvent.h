#pragma once

#include "KivBase/Time.h"

#include <string>

namespace kiv::autonomy::research {

// One tool call an agent made, as the tool forge reads the record of them.
struct ToolCallEvent {
    std::string toolName;
    time::TimePoint timestamp {};

    friend bool operator==(const ToolCallEvent&, const ToolCallEvent&) = default;
};

} // namespace kiv::autonomy::research
