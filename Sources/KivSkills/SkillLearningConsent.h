#pragma once

#include "KivUserDefaults/UserDefaults.h"

#include <array>
#include <optional>
#include <string_view>

namespace kiv::skills {

// The user's standing answer to whether agents may learn skills from the
// user's behaviour.
enum class SkillLearningConsent {
    off,
    askEachTime,
    alwaysAllow,
};

struct SkillLearningConsentSetting {
    static constexpr std::string_view storageKey = "kivSkillLearningConsent";
    static constexpr SkillLearningConsent defaultMode = SkillLearningConsent::askEachTime;
    static constexpr std::array<SkillLearningConsent, 3> allCases { SkillLearningConsent::off, SkillLearningConsent::askEachTime,
        SkillLearningConsent::alwaysAllow };

    // The stored choice; the default when nothing or an unknown text is stored.
    static SkillLearningConsent current(const defaults::UserDefaults& defaults);
    static Expected<void> set(defaults::UserDefaults& defaults, SkillLearningConsent mode);

    static std::string_view rawValue(SkillLearningConsent mode);
    static std::optional<SkillLearningConsent> fromRawValue(std::string_view text);
    static std::string_view label(SkillLearningConsent mode);
    static std::string_view explanation(SkillLearningConsent mode);

    static bool allowsSilentLearning(SkillLearningConsent mode) { return mode == SkillLearningConsent::alwaysAllow; }
    static bool requiresPromptBeforeLearning(SkillLearningConsent mode) { return mode == SkillLearningConsent::askEachTime; }
    static bool isLearningDisabled(SkillLearningConsent mode) { return mode == SkillLearningConsent::off; }
};

} // namespace kiv::skills
