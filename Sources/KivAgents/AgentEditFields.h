#pragma once

#include "KivAgents/AgentConfig.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::agents {

// The fields the Agents app's cards edit, by the name the views use, with
// what an optional number shows while it is missing. A missing number is
// shown with its default and becomes present on its first change; an
// optional text is removed, never stored empty.
struct NumberField {
    std::string_view name;
    std::optional<double> AgentConfig::* field;
    double fallback;
};

struct TextField {
    std::string_view name;
    std::string AgentConfig::* field;
};

struct OptionalTextField {
    std::string_view name;
    std::optional<std::string> AgentConfig::* field;
};

struct FlagField {
    std::string_view name;
    bool AgentConfig::* field;
};

const std::vector<NumberField>& numberFields();
const std::vector<TextField>& textFields();
const std::vector<OptionalTextField>& optionalTextFields();
const std::vector<FlagField>& flagFields();

template <typename Field>
const Field* findField(const std::vector<Field>& fields, std::string_view name)
{
    for (const auto& field : fields)
        if (field.name == name)
            return &field;
    return nullptr;
}

inline constexpr double kDefaultOrbHue = 0.55;
inline constexpr double kDefaultOrbSaturation = 0.7;
inline constexpr double kDefaultOrbBrightness = 0.9;

// The value a number control shows: the stored one or the field's default.
double shownNumber(const AgentConfig& config, const NumberField& field);
void writeOptionalText(std::optional<std::string>& field, std::string text);

// The edge of the identity card's orb: 290 points at scale 1, at most 440,
// at least 160.
double identityPreviewSide(std::optional<double> orbScale);

// The persona entries of the personality card, in menu order.
inline constexpr std::array<std::string_view, 7> personaChoices { "Default", "Chill", "Hyped", "Professional", "Playful", "Thoughtful", "Direct" };
inline constexpr std::array<std::string_view, 3> pronounChoices { "she/her", "he/him", "they/them" };

} // namespace kiv::agents
