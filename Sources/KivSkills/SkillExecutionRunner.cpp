/*
 * Answers a call to a skill's tool, either with the tool's fixed text or through the language
 * model. For a prompt tool, argMap flattens the JSON input to one text per key, renderTemplate
 * puts those texts into the template, and the result goes to the model with the tool's system
 * prompt.
 */
#include "KivSkills/SkillExecutionRunner.h"

#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::skills {

namespace {

// Compact, key-sorted, with "/" written as "\/" as the platform's JSON
// writer does for argument texts.
std::string compactWithEscapedSlashes(const JSONValue& value)
{
    auto text = value.serialized();
    if (!text)
        return "";
    std::string escaped;
    escaped.reserve(text->size());
    for (char c : *text) {
        // The value "a/b" comes out as "a\/b", which JSON parsers read as the same string.
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string argumentText(const JSONValue& value)
{
    switch (value.kind()) {
    case JSONValue::Kind::boolean:
        return *value.ifBoolean() ? "true" : "false";
    case JSONValue::Kind::integer:
        return std::to_string(*value.ifInteger());
    case JSONValue::Kind::floating:
        // Shortest text that reads back the same; 3.0 keeps its ".0" and
        // 1e16 is written "1e+16".
        return json::dump(json::Value(*value.ifDouble()));
    case JSONValue::Kind::string:
        return *value.ifString();
    case JSONValue::Kind::array:
    case JSONValue::Kind::object:
        return compactWithEscapedSlashes(value);
    // A null member stays in the argument map with an empty text, so it renders just like an
    // absent key.
    case JSONValue::Kind::null:
        break;
    }
    return "";
}

} // namespace

Expected<std::string> SkillExecutionRunner::run(const SkillToolDefinition& tool, const JSONValue& input, const LanguageModelFunction& llm)
{
    if (const auto* fixed = tool.executor.ifStaticOutput())
        return fixed->text;
    // A tool that is not static is taken to hold a prompt; a third kind of executor would need its
    // own branch before this dereference.
    const auto& prompt = *tool.executor.ifPrompt();
    auto filled = renderTemplate(prompt.templateText, argMap(input));
    // Tested after the static case, so static tools work with no model set. Calling an empty
    // std::function would throw.
    if (!llm)
        return fail("No language model is wired to run skill prompts; start the brain with a model backend.");
    return llm(filled, prompt.systemPrompt);
}

SkillExecutionRunner::ArgumentMap SkillExecutionRunner::argMap(const JSONValue& input)
{
    ArgumentMap arguments;
    if (const auto* members = input.ifObject())
        for (const auto& [key, value] : *members)
            arguments.emplace(key, argumentText(value));
    return arguments;
}

std::string SkillExecutionRunner::renderTemplate(std::string_view templateText, const ArgumentMap& arguments)
{
    static constexpr std::string_view open = "{{";
    static constexpr std::string_view close = "}}";
    std::string result;
    std::size_t position = 0;
    while (true) {
        auto start = templateText.find(open, position);
        if (start == std::string_view::npos) {
            result += templateText.substr(position);
            return result;
        }
        result += templateText.substr(position, start - position);
        auto end = templateText.find(close, start + open.size());
        if (end == std::string_view::npos) {
            // Only the two braces are copied before the search goes on, so the text after them is
            // still scanned.
            result += open;
            position = start + open.size();
            continue;
        }
        // Spaces around the key do not count: "{{ city }}" and "{{city}}" both look up "city".
        auto key = text::trimmedWhitespace(templateText.substr(start + open.size(), end - start - open.size()));
        if (auto found = arguments.find(key); found != arguments.end())
            result += found->second;
        // The search resumes in the template, not in the inserted text, so a "{{" inside an
        // argument is never expanded.
        position = end + close.size();
    }
}

} // namespace kiv::skills
