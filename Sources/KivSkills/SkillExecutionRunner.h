#pragma once

#include "KivBase/Error.h"
#include "KivBase/JSONValue.h"
#include "KivSkills/SkillManifest.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::skills {

// The language model a prompt tool is answered by: prompt text and optional
// system prompt in, reply text out. Filled by the brain; may run on any
// thread.
using LanguageModelFunction = std::function<Expected<std::string>(const std::string& prompt, const std::optional<std::string>& systemPrompt)>;

// Runs one tool of a skill when an agent calls it.
class SkillExecutionRunner {
public:
    using ArgumentMap = std::map<std::string, std::string, std::less<>>;

    // A static tool answers its text without calling the model; a prompt tool
    // sends its filled template. Fails only when the model fails.
    static Expected<std::string> run(const SkillToolDefinition& tool, const JSONValue& input, const LanguageModelFunction& llm);

    // One text per member of an object input; empty for anything else.
    static ArgumentMap argMap(const JSONValue& input);

    // Replaces each {{ key }} with the key's text (empty when absent); an
    // unclosed "{{" and the rest after it are copied literally.
    static std::string renderTemplate(std::string_view templateText, const ArgumentMap& arguments);
};

} // namespace kiv::skills
