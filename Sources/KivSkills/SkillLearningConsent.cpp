/*
 * Stores the user's choice about skill learning in the user defaults and supplies the words that
 * describe it. The choice is saved as the text from rawValue and read back through fromRawValue,
 * so these two must agree.
 */
#include "KivSkills/SkillLearningConsent.h"

namespace kiv::skills {

SkillLearningConsent SkillLearningConsentSetting::current(const defaults::UserDefaults& defaults)
{
    auto stored = defaults.stringForKey(storageKey);
    if (!stored)
        return defaultMode;
    // An unknown text falls back to asking; the stored text itself is left as it is.
    return fromRawValue(*stored).value_or(defaultMode);
}

Expected<void> SkillLearningConsentSetting::set(defaults::UserDefaults& defaults, SkillLearningConsent mode)
{
    return defaults.setString(storageKey, rawValue(mode));
}

std::string_view SkillLearningConsentSetting::rawValue(SkillLearningConsent mode)
{
    // These texts are the stored form, so changing one makes choices saved earlier read as the
    // default.
    switch (mode) {
    case SkillLearningConsent::off:
        return "off";
    case SkillLearningConsent::askEachTime:
        return "askEachTime";
    case SkillLearningConsent::alwaysAllow:
        return "alwaysAllow";
    }
    return "askEachTime";
}

std::optional<SkillLearningConsent> SkillLearningConsentSetting::fromRawValue(std::string_view text)
{
    // Searching through rawValue keeps a single table for both directions. The match is exact, so
    // "Off" is not found, and a new mode must also be added to allCases to be readable.
    for (auto mode : allCases)
        if (rawValue(mode) == text)
            return mode;
    return std::nullopt;
}

std::string_view SkillLearningConsentSetting::label(SkillLearningConsent mode)
{
    switch (mode) {
    case SkillLearningConsent::off:
        return "Off";
    case SkillLearningConsent::askEachTime:
        return "Ask each time";
    case SkillLearningConsent::alwaysAllow:
        return "Always allow";
    }
    return "";
}

std::string_view SkillLearningConsentSetting::explanation(SkillLearningConsent mode)
{
    switch (mode) {
    case SkillLearningConsent::off:
        return "Never learn skills from your behavior. The agent only ever uses skills you author yourself.";
    case SkillLearningConsent::askEachTime:
        return "Show a permission prompt before learning a skill, including a description of what would be captured.";
    case SkillLearningConsent::alwaysAllow:
        return "Quietly learn skills from your behavior. You can review them in VododUveva, the library of learned skills, which this build does not have yet.";
    }
    return "";
}

} // namespace kiv::skills
