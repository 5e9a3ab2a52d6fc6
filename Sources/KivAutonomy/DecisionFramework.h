#pragma once

#include "KivBase/Error.h"

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::autonomy {

enum class AutonomyPolicy {
    silent,
    notify,
    confirm,
    block,
};

std::string_view policyRawValue(AutonomyPolicy policy);
std::optional<AutonomyPolicy> policyFromRawValue(std::string_view raw);

// Ordered: a higher value is more urgent.
enum class DecisionPriority : int {
    low = 0,
    medium = 1,
    high = 2,
    urgent = 3,
};

std::string_view priorityLabel(DecisionPriority priority);

struct AutonomyDecision {
    enum class Kind {
        proceed,
        proceedAndNotify,
        askFirst,
        deny,
    };
    Kind kind { Kind::proceed };
    // The notice, the question or the reason; empty for proceed.
    std::string message;

    friend bool operator==(const AutonomyDecision&, const AutonomyDecision&) = default;
};

struct VerificationNeeded {
    std::string reason;
    AutonomyPolicy severity { AutonomyPolicy::confirm };

    friend bool operator==(const VerificationNeeded&, const VerificationNeeded&) = default;
};

struct AutonomyRule {
    std::string action;
    AutonomyPolicy policy { AutonomyPolicy::silent };
    // Kept and stored; nothing evaluates them.
    std::optional<std::vector<std::string>> conditions;
    // Said in place of the action name when present.
    std::optional<std::string> description;

    friend bool operator==(const AutonomyRule&, const AutonomyRule&) = default;
};

struct PrioritizedTask {
    std::string id;
    std::string description;
    DecisionPriority priority { DecisionPriority::low };

    friend bool operator==(const PrioritizedTask&, const PrioritizedTask&) = default;
};

// Whether an agent acting alone may go ahead with an action, and how urgent
// a piece of work sounds. One rule per action name, from the built-in table
// overlaid by an optional rules file; an action without a rule is always
// asked about first.
class DecisionFramework {
public:
    static const std::vector<std::string_view>& defaultUrgentKeywords();
    static const std::vector<std::string_view>& defaultHighKeywords();
    static const std::vector<std::string_view>& defaultMediumKeywords();
    static const std::vector<AutonomyRule>& defaultRules();

    struct Configuration {
        std::optional<std::string> storageFile;
        std::vector<std::string> urgentKeywords { defaultUrgentKeywords().begin(), defaultUrgentKeywords().end() };
        std::vector<std::string> highKeywords { defaultHighKeywords().begin(), defaultHighKeywords().end() };
        std::vector<std::string> mediumKeywords { defaultMediumKeywords().begin(), defaultMediumKeywords().end() };
    };

    DecisionFramework();
    explicit DecisionFramework(Configuration configuration);
    DecisionFramework(const DecisionFramework&) = delete;
    DecisionFramework& operator=(const DecisionFramework&) = delete;

    // The defaults, then the rules file over them.
    void initialize();
    void setConfiguration(Configuration configuration);

    // The context is accepted and not consulted.
    AutonomyDecision decide(const std::string& action, const std::map<std::string, std::string>& context = {}) const;
    std::optional<VerificationNeeded> checkVerification(const std::string& action) const;
    DecisionPriority classifyPriority(std::string_view task) const;
    // Stable: equal priorities keep their input order.
    std::vector<PrioritizedTask> prioritize(const std::vector<std::pair<std::string, std::string>>& tasks) const;

    void setRule(const std::string& action, AutonomyPolicy policy, std::optional<std::string> description = std::nullopt,
        std::optional<std::vector<std::string>> conditions = std::nullopt);
    std::optional<AutonomyRule> getRule(const std::string& action) const;
    // By action name, ascending.
    std::vector<AutonomyRule> allRules() const;
    void resetToDefaults();

private:
    void loadDefaultsLocked();
    void persistLocked() const;
    void restoreLocked();
    DecisionPriority classifyLocked(std::string_view task) const;

    mutable std::mutex m_mutex;
    Configuration m_configuration;
    std::map<std::string, AutonomyRule> m_rules;
};

// The rules file's form: a JSON array of {action, policy, conditions?, description?}.
std::string encodeRules(const std::vector<AutonomyRule>& rules);
// Fails whole when any rule lacks a required key or names an unknown policy.
Expected<std::vector<AutonomyRule>> decodeRules(std::string_view bytes);

} // namespace kiv::autonomy
