#pragma once

#include <string_view>

namespace kiv::settings {

// A translucent white or black.
struct Tint {
    bool white { true };
    double opacity { 0 };
    friend bool operator==(const Tint&, const Tint&) = default;
};

// The three tints of the Settings cards for one theme mode.
struct SettingsTints {
    // The search field's border, a card's outline, a divider.
    Tint stroke;
    Tint cardFill;
    // The search field, and the text fields and small tiles of the sections.
    Tint fieldFill;
};

// By the mode's stored name ("white", "glass", "black", "jetBlack"); any
// other name reads as glass, as the theme reads it.
SettingsTints settingsTints(std::string_view modeName);

} // namespace kiv::settings
