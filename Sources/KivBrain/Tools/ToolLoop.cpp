/*
 * Turns the arguments text of a model's call into an object and dispatches the call, or builds the
 * JSON result for a call that is refused. dispatchCall goes through parseArguments, which parses
 * the text and leaves the check of its shape to argumentsFrom. A mismatch at either step becomes a
 * refusal before the dispatcher looks up the name. The functions keep no state of their own.
 */
#include "KivBrain/Tools/ToolLoop.h"

#include "KivText/LogText.h"
#include "KivText/Text.h"

#include "KivBase/NlohmannJson.h"

namespace kiv::brain::toolloop {

namespace {

// Model-chosen names reach the result through the serialiser, so a name
// holding quotes or control characters cannot change the JSON around it.
std::string compactResult(const nlohmann::ordered_json& result)
{
    // The replace handler writes U+FFFD for bytes that are not UTF-8, where the default handler
    // would throw.
    return result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

std::expected<ToolArguments, ArgumentMismatch> argumentsFrom(const nlohmann::json& sent)
{
    if (sent.is_null())
        return ToolArguments {};
    if (sent.is_object())
        return sent.get<ToolArguments>();
    if (sent.is_string()) {
        const std::string& written = sent.get_ref<const std::string&>();
        if (text::trimmed(written, text::kASCIIWhitespace).empty())
            return ToolArguments {};
        // With exceptions off, broken text gives a discarded value, which is no object and so
        // falls through to the refusal. Only one layer is unwrapped: a string that holds another
        // quoted string is refused.
        const nlohmann::json held = nlohmann::json::parse(written, nullptr, false);
        if (held.is_object())
            return held.get<ToolArguments>();
    }
    // The type named is that of the outer value, so a string holding [1] is refused as a string,
    // not as an array.
    return std::unexpected(argumentsNotAnObject(sent.type_name(), sent.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

std::expected<ToolArguments, ArgumentMismatch> parseArguments(std::string_view argumentsJSON)
{
    std::string_view trimmed = text::trimmed(argumentsJSON, text::kASCIIWhitespace);
    if (trimmed.empty())
        return ToolArguments {};
    nlohmann::json parsed = nlohmann::json::parse(trimmed, nullptr, false);
    if (parsed.is_discarded())
        return std::unexpected(argumentsNotAnObject("text that is not JSON", trimmed));
    // The text null parses and comes back from here as no arguments, while a JSON string gets its
    // second parse there.
    return argumentsFrom(parsed);
}

DispatchResult dispatchCall(const ToolDispatcher& dispatcher, const std::string& toolName, std::string_view argumentsJSON)
{
    auto arguments = parseArguments(argumentsJSON);
    if (!arguments)
        return ToolDispatcher::refusal(toolName, std::move(arguments.error()));
    return dispatcher.dispatch(toolName, *arguments);
}

std::string duplicateCallResult(std::string_view toolName, DuplicateNoteScope scope)
{
    std::string note = "You already ran '" + shownToolName(toolName) + "' with these exact arguments"
        + (scope == DuplicateNoteScope::thisTurn ? " this turn" : "")
        + ". Do not call it again — describe the previous result to the user.";
    // The ordered type keeps insertion order, so "ok" comes first; plain json would sort "error"
    // ahead of it.
    nlohmann::ordered_json result;
    result["ok"] = false;
    result["error"] = duplicateCallError;
    result["note"] = std::move(note);
    return compactResult(result);
}

std::string notOfferedResult(std::string_view toolName)
{
    nlohmann::ordered_json result;
    result["ok"] = false;
    result["error"] = notOfferedError;
    result["tool"] = shownToolName(toolName);
    return compactResult(result);
}

std::string tooManyCallsResult(std::size_t refused)
{
    nlohmann::ordered_json result;
    result["ok"] = false;
    result["error"] = tooManyCallsError;
    // For a reply of 20 calls the refused count is 4, which the note sets beside the 16 that run.
    result["note"] = "Only the first " + std::to_string(maxCallsPerReply) + " tool calls of one reply run; the other " + std::to_string(refused)
        + " were refused and did nothing. Ask for fewer at a time.";
    return compactResult(result);
}

std::string shownToolName(std::string_view toolName)
{
    return text::boundedForLog(toolName, maxShownNameBytes);
}

} // namespace kiv::brain::toolloop
