#include "KivAutonomy/DecisionFramework.h"

#include "KivBase/Files.h"
#include "KivBase/NlohmannJson.h"
#include "KivText/Text.h"

#include <algorithm>

namespace kiv::autonomy {

namespace {

using Json = nlohmann::json;

constexpr std::array<std::pair<AutonomyPolicy, std::string_view>, 4> kPolicies { {
    { AutonomyPolicy::silent, "silent" },
    { AutonomyPolicy::notify, "notify" },
    { AutonomyPolicy::confirm, "confirm" },
    { AutonomyPolicy::block, "block" },
} };

struct DefaultRule {
    std::string_view action;
    AutonomyPolicy policy;
    std::string_view description;
};

constexpr std::array<DefaultRule, 41> kDefaultRules { {
    { "web_search", AutonomyPolicy::silent, "Search the web" },
    { "web_fetch", AutonomyPolicy::silent, "Fetch web page" },
    { "list_events", AutonomyPolicy::silent, "Read calendar" },
    { "check_availability", AutonomyPolicy::silent, "Check calendar availability" },
    { "check_email", AutonomyPolicy::silent, "Check unread email" },
    { "read_email", AutonomyPolicy::silent, "Read an email" },
    { "zuz_recall", AutonomyPolicy::silent, "Search memory" },
    { "zuz_entities", AutonomyPolicy::silent, "List known entities" },
    { "workspace_status", AutonomyPolicy::silent, "Check workspace state" },
    { "take_screenshot", AutonomyPolicy::silent, "Capture screen" },
    { "list_shortcuts", AutonomyPolicy::silent, "List macOS shortcuts" },
    { "session_context", AutonomyPolicy::silent, "Read session context" },
    { "clipboard_read", AutonomyPolicy::silent, "Read clipboard" },
    { "battery_status", AutonomyPolicy::silent, "Check battery" },
    { "active_app", AutonomyPolicy::silent, "Get active app" },
    { "list_running_apps", AutonomyPolicy::silent, "List running apps" },
    { "system_monitor", AutonomyPolicy::silent, "System stats" },
    { "network_status", AutonomyPolicy::silent, "Network info" },
    { "process_list", AutonomyPolicy::silent, "List processes" },
    { "spotlight_search", AutonomyPolicy::silent, "Search files" },
    { "create_event", AutonomyPolicy::notify, "Create calendar event" },
    { "write_file", AutonomyPolicy::notify, "Write to file" },
    { "zuz_teach", AutonomyPolicy::notify, "Store new memory" },
    { "clipboard_write", AutonomyPolicy::notify, "Write to clipboard" },
    { "run_shortcut", AutonomyPolicy::notify, "Run a macOS shortcut" },
    { "notification_send", AutonomyPolicy::notify, "Send notification" },
    { "track_project", AutonomyPolicy::notify, "Start tracking a project" },
    { "launch_app", AutonomyPolicy::notify, "Launch application" },
    { "window_management", AutonomyPolicy::notify, "Manage windows" },
    { "backup_create", AutonomyPolicy::notify, "Create backup" },
    { "draft_email", AutonomyPolicy::notify, "Draft an email" },
    { "send_message", AutonomyPolicy::notify, "Send a message" },
    { "delete_file", AutonomyPolicy::notify, "Delete a file" },
    { "delete_event", AutonomyPolicy::notify, "Delete calendar event" },
    { "zuz_forget", AutonomyPolicy::notify, "Delete memories" },
    { "execute_command", AutonomyPolicy::notify, "Run shell command" },
    { "applescript_run", AutonomyPolicy::notify, "Execute AppleScript" },
    { "backup_restore", AutonomyPolicy::notify, "Restore from backup" },
    { "process_kill", AutonomyPolicy::notify, "Kill a process" },
    { "mouse_control", AutonomyPolicy::notify, "Control mouse cursor" },
    { "keyboard_control", AutonomyPolicy::notify, "Type keystrokes" },
} };

const std::string& wordingOf(const AutonomyRule& rule)
{
    return rule.description ? *rule.description : rule.action;
}

bool containsAnyKeyword(std::string_view lowered, const std::vector<std::string>& keywords)
{
    return std::ranges::any_of(keywords, [&](const std::string& keyword) { return lowered.find(keyword) != std::string_view::npos; });
}

Expected<AutonomyRule> decodeRule(const Json& object)
{
    if (!object.is_object())
        return fail("A rule in the rules file is not an object.");
    auto action = object.find("action");
    auto policy = object.find("policy");
    if (action == object.end() || !action->is_string() || policy == object.end() || !policy->is_string())
        return fail("A rule in the rules file lacks a text \"action\" or \"policy\".");
    auto parsed = policyFromRawValue(policy->get<std::string>());
    if (!parsed)
        return fail("The rule for " + action->get<std::string>() + " names an unknown policy; use silent, notify, confirm or block.");
    AutonomyRule rule { action->get<std::string>(), *parsed, std::nullopt, std::nullopt };
    if (auto conditions = object.find("conditions"); conditions != object.end()) {
        if (!conditions->is_array() || !std::ranges::all_of(*conditions, [](const Json& item) { return item.is_string(); }))
            return fail("The rule for " + rule.action + " has conditions that are not a list of texts.");
        rule.conditions = conditions->get<std::vector<std::string>>();
    }
    if (auto description = object.find("description"); description != object.end()) {
        if (!description->is_string())
            return fail("The rule for " + rule.action + " has a description that is not a text.");
        rule.description = description->get<std::string>();
    }
    return rule;
}

} // namespace

std::string_view policyRawValue(AutonomyPolicy policy)
{
    for (const auto& [value, raw] : kPolicies) {
        if (value == policy)
            return raw;
    }
    return "confirm";
}

std::optional<AutonomyPolicy> policyFromRawValue(std::string_view raw)
{
    for (const auto& [value, text] : kPolicies) {
        if (text == raw)
            return value;
    }
    return std::nullopt;
}

std::string_view priorityLabel(DecisionPriority priority)
{
    switch (priority) {
    case DecisionPriority::low:
        return "low";
    case DecisionPriority::medium:
        return "medium";
    case DecisionPriority::high:
        return "high";
    case DecisionPriority::urgent:
        break;
    }
    return "urgent";
}

const std::vector<std::string_view>& DecisionFramework::defaultUrgentKeywords()
{
    static const std::vector<std::string_view> keywords { "urgent", "asap", "emergency", "critical", "now", "immediately", "broken", "crash", "down" };
    return keywords;
}

const std::vector<std::string_view>& DecisionFramework::defaultHighKeywords()
{
    static const std::vector<std::string_view> keywords { "important", "deadline", "meeting", "client", "deploy", "release", "fix", "bug" };
    return keywords;
}

const std::vector<std::string_view>& DecisionFramework::defaultMediumKeywords()
{
    static const std::vector<std::string_view> keywords { "today", "tomorrow", "this week", "soon", "should", "need to" };
    return keywords;
}

const std::vector<AutonomyRule>& DecisionFramework::defaultRules()
{
    static const std::vector<AutonomyRule> rules = [] {
        std::vector<AutonomyRule> built;
        for (const auto& rule : kDefaultRules)
            built.push_back({ std::string(rule.action), rule.policy, std::nullopt, std::string(rule.description) });
        return built;
    }();
    return rules;
}

DecisionFramework::DecisionFramework()
    : DecisionFramework(Configuration {})
{
}

DecisionFramework::DecisionFramework(Configuration configuration)
    : m_configuration(std::move(configuration))
{
    loadDefaultsLocked();
}

void DecisionFramework::initialize()
{
    std::lock_guard lock(m_mutex);
    loadDefaultsLocked();
    restoreLocked();
}

void DecisionFramework::setConfiguration(Configuration configuration)
{
    std::lock_guard lock(m_mutex);
    m_configuration = std::move(configuration);
}

AutonomyDecision DecisionFramework::decide(const std::string& action, const std::map<std::string, std::string>&) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_rules.find(action);
    if (found == m_rules.end())
        return { AutonomyDecision::Kind::askFirst, "Unknown action '" + action + "' — confirm before proceeding" };
    const auto& wording = wordingOf(found->second);
    switch (found->second.policy) {
    case AutonomyPolicy::silent:
        return { AutonomyDecision::Kind::proceed, {} };
    case AutonomyPolicy::notify:
        return { AutonomyDecision::Kind::proceedAndNotify, "Executed: " + wording };
    case AutonomyPolicy::confirm:
        return { AutonomyDecision::Kind::askFirst, "Confirm: " + wording + "?" };
    case AutonomyPolicy::block:
        break;
    }
    return { AutonomyDecision::Kind::deny, wording + " requires explicit user command" };
}

std::optional<VerificationNeeded> DecisionFramework::checkVerification(const std::string& action) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_rules.find(action);
    if (found == m_rules.end())
        return VerificationNeeded { "Unknown action", AutonomyPolicy::confirm };
    const auto& rule = found->second;
    if (rule.policy == AutonomyPolicy::confirm || rule.policy == AutonomyPolicy::block)
        return VerificationNeeded { wordingOf(rule), rule.policy };
    return std::nullopt;
}

DecisionPriority DecisionFramework::classifyPriority(std::string_view task) const
{
    std::lock_guard lock(m_mutex);
    return classifyLocked(task);
}

DecisionPriority DecisionFramework::classifyLocked(std::string_view task) const
{
    const std::string lowered = text::lowercased(task);
    if (containsAnyKeyword(lowered, m_configuration.urgentKeywords))
        return DecisionPriority::urgent;
    if (containsAnyKeyword(lowered, m_configuration.highKeywords))
        return DecisionPriority::high;
    if (containsAnyKeyword(lowered, m_configuration.mediumKeywords))
        return DecisionPriority::medium;
    return DecisionPriority::low;
}

std::vector<PrioritizedTask> DecisionFramework::prioritize(const std::vector<std::pair<std::string, std::string>>& tasks) const
{
    std::lock_guard lock(m_mutex);
    std::vector<PrioritizedTask> ranked;
    for (const auto& [id, description] : tasks)
        ranked.push_back({ id, description, classifyLocked(description) });
    std::ranges::stable_sort(ranked, std::greater {}, [](const PrioritizedTask& task) { return static_cast<int>(task.priority); });
    return ranked;
}

void DecisionFramework::setRule(const std::string& action, AutonomyPolicy policy, std::optional<std::string> description,
    std::optional<std::vector<std::string>> conditions)
{
    std::lock_guard lock(m_mutex);
    m_rules[action] = AutonomyRule { action, policy, std::move(conditions), std::move(description) };
    persistLocked();
}

std::optional<AutonomyRule> DecisionFramework::getRule(const std::string& action) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_rules.find(action);
    if (found == m_rules.end())
        return std::nullopt;
    return found->second;
}

std::vector<AutonomyRule> DecisionFramework::allRules() const
{
    std::lock_guard lock(m_mutex);
    std::vector<AutonomyRule> rules;
    for (const auto& [action, rule] : m_rules)
        rules.push_back(rule);
    return rules;
}

void DecisionFramework::resetToDefaults()
{
    std::lock_guard lock(m_mutex);
    m_rules.clear();
    loadDefaultsLocked();
    persistLocked();
}

void DecisionFramework::loadDefaultsLocked()
{
    for (const auto& rule : defaultRules())
        m_rules[rule.action] = rule;
}

void DecisionFramework::persistLocked() const
{
    if (!m_configuration.storageFile)
        return;
    std::vector<AutonomyRule> rules;
    for (const auto& [action, rule] : m_rules)
        rules.push_back(rule);
    // A failed write leaves the file as it was; the rules in memory stand.
    (void)base::writeFileAtomically(*m_configuration.storageFile, encodeRules(rules));
}

void DecisionFramework::restoreLocked()
{
    if (!m_configuration.storageFile || !base::fileExists(*m_configuration.storageFile))
        return;
    auto bytes = base::readFile(*m_configuration.storageFile);
    if (!bytes)
        return;
    auto rules = decodeRules(*bytes);
    if (!rules)
        return;
    for (auto& rule : *rules)
        m_rules[rule.action] = std::move(rule);
}

std::string encodeRules(const std::vector<AutonomyRule>& rules)
{
    Json array = Json::array();
    for (const auto& rule : rules) {
        Json object { { "action", rule.action }, { "policy", policyRawValue(rule.policy) } };
        if (rule.conditions)
            object["conditions"] = *rule.conditions;
        if (rule.description)
            object["description"] = *rule.description;
        array.push_back(std::move(object));
    }
    return array.dump(2, ' ', false, Json::error_handler_t::replace);
}

Expected<std::vector<AutonomyRule>> decodeRules(std::string_view bytes)
{
    const Json parsed = Json::parse(bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array())
        return fail("The rules file is not a JSON array of rules.");
    std::vector<AutonomyRule> rules;
    for (const auto& object : parsed)
        rules.push_back(KIV_TRY(decodeRule(object)));
    return rules;
}

} // namespace kiv::autonomy
