/*
 * Turns each tool of an installed skill into a tool-host registration whose executor runs the tool
 * through SkillExecutionRunner. The map from registered name to skill id is the only state, and it
 * is what later tells which names to withdraw. The mutex guards that map alone; calls into the
 * host are made without holding it.
 */
#include "KivSkills/SkillsBridge.h"

#include "KivSkills/SkillText.h"
#include "KivText/Text.h"

namespace kiv::skills {

namespace {

// The executor owns copies of the tool, id and model function, so it can outlive the manifest it
// came from.
SkillToolHost::Executor makeExecutor(SkillToolDefinition tool, std::string skillID, LanguageModelFunction llm)
{
    return [tool = std::move(tool), skillID = std::move(skillID), llm = std::move(llm)](const SkillToolHost::Arguments& arguments)
               -> Expected<std::string> {
        auto input = JSONValue::from(json::Value(arguments));
        auto answer = SkillExecutionRunner::run(tool, input ? *input : JSONValue::object({}), llm);
        // A failed run is returned as an ordinary text answer, not as an error, so the caller
        // reads the reason as the tool's result.
        if (!answer)
            return "Skill '" + skillID + "' tool '" + tool.name + "' failed: " + answer.error().message;
        return answer;
    };
}

} // namespace

// Only the id is lower-cased and filtered; the tool name is appended unchanged, so "A.b" and
// "GetX" give "a_b__GetX".
std::string SkillsBridge::namespacedName(std::string_view skillID, std::string_view toolName)
{
    auto prefix = detail::mapCharacters(text::lowercased(skillID), detail::CharacterClass::letterOrNumber, "_");
    return prefix + "__" + std::string(toolName);
}

void SkillsBridge::registerSkills(const std::vector<InstalledSkill>& skills, SkillToolHost& host, const LanguageModelFunction& llm)
{
    for (const auto& skill : skills)
        registerSkill(skill, host, llm);
}

void SkillsBridge::registerSkill(const InstalledSkill& skill, SkillToolHost& host, const LanguageModelFunction& llm)
{
    const auto& manifest = skill.manifest;
    for (const auto& tool : manifest.tools) {
        if (!tool.inputSchema.isObject())
            continue;
        auto name = namespacedName(manifest.id, tool.name);
        auto description = "[" + manifest.name + "] " + tool.description;
        host.registerTool(name, description, tool.inputSchema.toFoundation(), makeExecutor(tool, manifest.id, llm));
        std::lock_guard lock(m_mutex);
        m_nameToSkillID[name] = manifest.id;
    }
}

void SkillsBridge::unregister(const SkillManifest& skill, SkillToolHost& host)
{
    // Names are collected first because erasing inside the loop would invalidate its iterator, and
    // the host must be called without the lock.
    std::vector<std::string> names;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [name, skillID] : m_nameToSkillID)
            if (skillID == skill.id)
                names.push_back(name);
    }
    for (const auto& name : names) {
        host.unregister(name);
        std::lock_guard lock(m_mutex);
        m_nameToSkillID.erase(name);
    }
}

void SkillsBridge::unregisterAll(SkillToolHost& host)
{
    std::map<std::string, std::string> recorded;
    {
        std::lock_guard lock(m_mutex);
        // Swapping empties the map in one step, so a name registered from here on is kept for a
        // later call.
        recorded.swap(m_nameToSkillID);
    }
    for (const auto& [name, skillID] : recorded)
        host.unregister(name);
}

std::map<std::string, std::string> SkillsBridge::registeredNames() const
{
    std::lock_guard lock(m_mutex);
    return m_nameToSkillID;
}

} // namespace kiv::skills
