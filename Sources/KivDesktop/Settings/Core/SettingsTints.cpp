/*
 * Picks card tints by exact, case-sensitive mode name; each row gives stroke, card fill, then
 * field fill.
 */
#include "KivSettingsCore/SettingsTints.h"

namespace kiv::settings {

SettingsTints settingsTints(std::string_view modeName)
{
    if (modeName == "white")
        return { { false, 0.06 }, { false, 0.03 }, { false, 0.04 } };
    if (modeName == "black")
        return { { true, 0.04 }, { true, 0.02 }, { true, 0.03 } };
    if (modeName == "jetBlack")
        return { { true, 0.12 }, { true, 0.07 }, { true, 0.06 } };
    // "glass" itself also lands here.
    return { { true, 0.06 }, { true, 0.04 }, { true, 0.03 } };
}

} // namespace kiv::settings
