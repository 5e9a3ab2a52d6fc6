#pragma once

#include "KivBase/Error.h"
#include "KivBase/Json.h"
#include "KivSkills/SkillExecutionRunner.h"
#include "KivSkills/SkillRegistry.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::skills {

// What the bridge needs of the brain's tool host. The brain implements it
// over its host: registerTool as the host's function-definition style
// registration without a module label, unregister as the host's removal of
// definition and executor.
class SkillToolHost {
public:
    // The arguments of one call, as the model sent them.
    using Arguments = nlohmann::json::object_t;
    using Executor = std::function<Expected<std::string>(const Arguments&)>;

    virtual ~SkillToolHost() = default;
    // `parameters` is the tool's JSON Schema object; a host that cannot write
    // it as JSON registers nothing.
    virtual void registerTool(const std::string& name, const std::string& description, const json::Value& parameters, Executor executor) = 0;
    // An absent name is no error.
    virtual void unregister(const std::string& name) = 0;
};

// Offers installed skills' tools to agents through the tool host, under names
// that carry the skill's id, and keeps which name belongs to which skill.
class SkillsBridge {
public:
    SkillsBridge() = default;
    SkillsBridge(const SkillsBridge&) = delete;
    SkillsBridge& operator=(const SkillsBridge&) = delete;

    // "Com.Example-Weather" and "get_forecast" give
    // "com_example_weather__get_forecast".
    static std::string namespacedName(std::string_view skillID, std::string_view toolName);

    void registerSkills(const std::vector<InstalledSkill>& skills, SkillToolHost& host, const LanguageModelFunction& llm);
    // Tools whose input schema is not an object are skipped.
    void registerSkill(const InstalledSkill& skill, SkillToolHost& host, const LanguageModelFunction& llm);
    void unregister(const SkillManifest& skill, SkillToolHost& host);
    void unregisterAll(SkillToolHost& host);

    // Registered name to skill id.
    std::map<std::string, std::string> registeredNames() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_nameToSkillID;
};

} // namespace kiv::skills
