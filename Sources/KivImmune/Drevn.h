#pragma once

#include "KivImmune/ImmuneEvent.h"

#include <string>
#include <string_view>

namespace kiv::immune {

// The built-in repair persona: fixed texts, no instances.
struct Drevn {
    static constexpr std::string_view id = "drevn";
    static constexpr std::string_view displayName = "Drevn";
    static constexpr std::string_view role = "Triages errors and threats. Dispatches repairs via Zuraziru.";
    static constexpr std::string_view avatarSymbol = "wrench.and.screwdriver";
    static const std::string& roleDetail();
    static const std::string& systemPrompt();
};

// Keeps text from a failing operation from posing as structure of a repair
// prompt: code fences go, leading heading and quote markers go, and the
// result is cut to 500 characters plus "…".
std::string sanitizeEventField(std::string_view text);

// The prompt a coding agent gets to repair the failure behind `event`.
std::string buildRepairPrompt(const ImmuneEvent& event);

} // namespace kiv::immune
