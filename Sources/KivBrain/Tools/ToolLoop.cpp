#include "KivBrain/Tools/ToolLoop.h"

#include "KivBase/NlohmannJson.h"

namespace kiv::brain::ToolLoop {

namespace {

constexpr std::string_view argumentBlanks = " \t\n\r\v\f";

// Model-chosen names reach the result through the serialiser, so a name
// holding quotes or control characters cannot change the JSON around it.
std::string compactResult(const nlohmann::ordered_json& result)
{
    return result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

std::string_view trimmedArguments(std::string_view argumentsJSON)
{
    std::size_t first = argumentsJSON.find_first_not_of(argumentBlanks);
    if (first == std::string_view::npos)
        return {};
    std::size_t last = argumentsJSON.find_last_not_of(argumentBlanks);
    return argumentsJSON.substr(first, last - first + 1);
}

ToolArguments parseArguments(std::string_view argumentsJSON)
{
    std::string_view trimmed = trimmedArguments(argumentsJSON);
    if (trimmed.empty())
        return {};
    nlohmann::json parsed = nlohmann::json::parse(trimmed, nullptr, false);
    if (!parsed.is_object())
        return {};
    return parsed.get<ToolArguments>();
}

std::string duplicateCallResult(std::string_view toolName, DuplicateNoteScope scope)
{
    std::string note = "You already ran '" + std::string(toolName) + "' with these exact arguments"
        + (scope == DuplicateNoteScope::thisTurn ? " this turn" : "")
        + ". Do not call it again — describe the previous result to the user.";
    nlohmann::ordered_json result;
    result["ok"] = false;
    result["error"] = "duplicate_call";
    result["note"] = std::move(note);
    return compactResult(result);
}

std::string notOfferedResult(std::string_view toolName)
{
    nlohmann::ordered_json result;
    result["ok"] = false;
    result["error"] = notOfferedError;
    result["tool"] = std::string(toolName);
    return compactResult(result);
}

} // namespace kiv::brain::ToolLoop
