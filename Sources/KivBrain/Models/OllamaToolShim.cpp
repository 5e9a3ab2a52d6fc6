/*
 * Chats with a model through prompt text alone, either with the tools described in the system
 * message or with no tools at all. shimmedToolChat posts without a sink, takes the calls out of
 * the finished reply, strips the reasoning and only then shows the text. textOnlyFallback streams
 * straight to the caller's sink. Both use the same posting and failure rules as the native
 * request, and neither changes the model's capability record.
 */
#include "KivBrain/Models/OllamaManager.h"

#include "KivBase/Json.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Models/OllamaWire.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kiv::brain {

namespace {

// The shim's wait does not follow the configured idle time-out: describing
// the tools makes every prompt long, and a cold model needs the time.
constexpr OllamaManager::ChatTimeouts kShimTimeouts { 1800, 1830 };
constexpr int kPrettyIndent = 2;
// Both tags are matched byte for byte, so a spelling with other letter case stays in the text.
constexpr std::string_view kThinkOpen = "<think>";
constexpr std::string_view kThinkClose = "</think>";
constexpr std::string_view kCatalogSeparator = "\n\n---\n\n";

// The call shape told to the model here is what extractInlineToolCalls must recognise in the
// reply, so the two change together. The size counts the blank entries too: if a line is removed
// and the 15 stays, the array ends in an extra empty line.
constexpr std::array<std::string_view, 15> kCatalogHead {
    "# Tool use protocol",
    "",
    "You have access to the tools below. To call one, output a single JSON object on its own line:",
    "",
    R"({"name": "<tool_name>", "arguments": { ... }})",
    "",
    "Rules:",
    "- Emit the JSON object directly. Do NOT wrap it in markdown fences.",
    R"(- Do NOT narrate "I will call …" — just emit the call.)",
    "- Do NOT invent tool names. Only use names from the catalog below.",
    "- One tool call per turn. After you receive its result, decide the next call or produce your final answer.",
    "- If no tool fits, answer in plain text — no JSON.",
    "",
    "## Tools",
    "",
};

// The reference points into `reply` or to the static object, so the caller has to keep `reply`
// alive while using it.
const nlohmann::json& messageOf(const nlohmann::json& reply)
{
    static const nlohmann::json empty = nlohmann::json::object();
    const auto found = reply.find("message");
    return found != reply.end() && found->is_object() ? *found : empty;
}

// Removes each occurrence found in one left-to-right pass.
std::string withoutEvery(std::string_view text, std::string_view tag)
{
    std::string kept;
    kept.reserve(text.size());
    std::size_t from = 0;
    // Text joined by a removal is not searched again: without the tag "ab", "aabb" becomes "ab".
    for (auto at = text.find(tag); at != std::string_view::npos; at = text.find(tag, from)) {
        kept.append(text.substr(from, at - from));
        from = at + tag.size();
    }
    kept.append(text.substr(from));
    return kept;
}

// Skips the same definitions as offeredToolNames, so each name the model is told is one the reply
// is searched for.
void appendToolLines(const nlohmann::json& tool, std::vector<std::string>& lines)
{
    if (!tool.is_object())
        return;
    const auto function = tool.find("function");
    if (function == tool.end() || !function->is_object())
        return;
    const std::string name = kiv::json::stringIfPresent(*function, "name").value_or("");
    if (name.empty())
        return;
    lines.push_back("### " + name);
    if (std::string description = kiv::json::stringIfPresent(*function, "description").value_or(""); !description.empty())
        lines.push_back(std::move(description));
    const auto parameters = function->find("parameters");
    if (parameters != function->end() && parameters->is_object()) {
        try {
            // Written before any heading is pushed: dump throws on text that is not UTF-8, and a
            // later throw would leave an opened code fence in the prompt.
            std::string schema = parameters->dump(kPrettyIndent);
            lines.push_back("Parameters (JSON Schema):");
            lines.push_back("```json");
            lines.push_back(std::move(schema));
            lines.push_back("```");
        } catch (const nlohmann::json::exception&) {
            // A schema that cannot be written as UTF-8 is left out; the name still offers the tool.
        }
    }
    lines.push_back("");
}

} // namespace

std::string OllamaManager::toolCatalogPrompt(const std::vector<nlohmann::json>& tools)
{
    std::vector<std::string> lines(kCatalogHead.begin(), kCatalogHead.end());
    for (const auto& tool : tools)
        appendToolLines(tool, lines);
    return fmt::format("{}", fmt::join(lines, "\n"));
}

// `messages` is taken by value because the catalog is written into it. The caller's list stays
// clean for the retry without tools, which must not describe any.
OllamaManager::ChatResult OllamaManager::shimmedToolChat(const std::string& model, std::vector<nlohmann::json> messages,
    const std::vector<nlohmann::json>& tools, const std::string& keepAlive, const ChatCallOptions& call) const
{
    const std::string catalog = toolCatalogPrompt(tools);
    const auto system = std::find_if(messages.begin(), messages.end(), [](const nlohmann::json& message) {
        return message.is_object() && kiv::json::stringIfPresent(message, "role") == "system";
    });
    if (system != messages.end()) {
        // The old content is read before it is overwritten. "Be brief." ends up after the catalog
        // and the separator; content that is no string counts as empty.
        const std::string previous = kiv::json::stringIfPresent(*system, "content").value_or("");
        (*system)["content"] = catalog + std::string(kCatalogSeparator) + previous;
    } else {
        messages.insert(messages.begin(), nlohmann::json { { "role", "system" }, { "content", catalog } });
    }

    // The reply is shown once it is over: its calls and its reasoning blocks
    // come out of the whole text.
    const auto exchange = postStreamedChat(chatRequestBody(model, messages, keepAlive, std::nullopt), kShimTimeouts, call.stop, {});
    if (!exchange)
        return {};
    if (exchange->notOllama)
        return failedReply(*exchange, model);
    if (exchange->transportError) {
        logTransportFailure("[OllamaToolSupport.shim] /api/chat", *exchange, call.stop);
        return call.stop.stop_requested() ? ChatResult {} : failedReply(*exchange, model);
    }
    if (exchange->status != ollamawire::kStatusOK) {
        log().emitDebug([&] { return fmt::format("[OllamaToolSupport.shim] /api/chat HTTP {} — first 300 characters of the body: {}", exchange->status,
                bodyHead(exchange->errorBody, ollamawire::kLoggedBodyCharacters)); });
        return failedReply(*exchange, model);
    }
    // Nothing was streamed, so the partial text has to be shown here, after its reasoning is
    // removed. Calls written in it are not extracted, as they may be incomplete.
    if (failureOf(*exchange, model)) {
        ChatResult cut = failedReply(*exchange, model);
        cut.text = stripThinkBlocks(cut.text);
        if (call.onText && !cut.text.empty())
            call.onText(cut.text);
        return cut;
    }
    const nlohmann::json& parsed = exchange->reply;
    if (!parsed.is_object())
        return {};

    // Calls come out before reasoning is stripped, so a call written inside a
    // think block still counts.
    auto extraction = extractInlineToolCalls(kiv::json::stringIfPresent(messageOf(parsed), "content").value_or(""), offeredToolNames(tools));
    ChatResult result;
    result.text = stripThinkBlocks(extraction.remainingText);
    result.toolCalls = std::move(extraction.calls);
    result.inputTokens = replyInteger(parsed, "prompt_eval_count");
    result.outputTokens = replyInteger(parsed, "eval_count");
    log().emitDebug([&] { return fmt::format("[OllamaToolSupport.shim] hop ← inlineCalls={} text={}b in={} out={}", result.toolCalls.size(),
            text::characterCount(result.text), result.inputTokens, result.outputTokens); });
    // A result with neither text nor calls shows nothing, and chatWithTools then retries without
    // tools.
    if (call.onText && !result.text.empty())
        call.onText(result.text);
    return result;
}

// Sends the messages as they are, with no token limit passed on. It never calls back into the tool
// paths, so one hop ends here whatever the outcome.
OllamaManager::ChatResult OllamaManager::textOnlyFallback(const std::string& model, const std::vector<nlohmann::json>& messages,
    const std::string& keepAlive, const ChatTimeouts& timeouts, const ChatCallOptions& call) const
{
    const auto exchange = postStreamedChat(chatRequestBody(model, messages, keepAlive, std::nullopt), timeouts, call.stop, call.onText);
    if (!exchange)
        return {};
    if (exchange->notOllama)
        return failedReply(*exchange, model);
    if (exchange->transportError) {
        logTransportFailure("[OllamaToolSupport.textFallback]", *exchange, call.stop);
        // A stopped call reports no failure, since its caller ended it.
        return call.stop.stop_requested() ? ChatResult {} : failedReply(*exchange, model);
    }
    const nlohmann::json& parsed = exchange->reply;
    if (exchange->status != ollamawire::kStatusOK || !parsed.is_object()) {
        log().emitDebug([&] { return fmt::format("[OllamaToolSupport.textFallback] HTTP {} — first 300 characters of the body: {}", exchange->status,
                bodyHead(exchange->errorBody, ollamawire::kLoggedBodyCharacters)); });
        return failedReply(*exchange, model);
    }
    // The streamed pieces already reached the person as they came.
    if (failureOf(*exchange, model))
        return failedReply(*exchange, model);

    const nlohmann::json& message = messageOf(parsed);
    ChatResult result;
    result.text = kiv::json::stringIfPresent(message, "content").value_or("");
    // Empty content means the sink has received nothing, so the reasoning can be shown in one
    // piece without repeating text.
    if (result.text.empty()) {
        result.text = kiv::json::stringIfPresent(message, "thinking").value_or("");
        if (call.onText && !result.text.empty())
            call.onText(result.text);
    }
    result.inputTokens = replyInteger(parsed, "prompt_eval_count");
    result.outputTokens = replyInteger(parsed, "eval_count");
    log().emitDebug([&] { return fmt::format("[OllamaToolSupport.textFallback] OK text={}b in={} out={}", text::characterCount(result.text),
            result.inputTokens, result.outputTokens); });
    return result;
}

// Removes complete blocks first, then the remains of half-open ones. Writing O and C for the
// opening and closing tag, "OaCHi", "aCHi" and "HiOa" all become "Hi".
std::string OllamaManager::stripThinkBlocks(std::string_view input)
{
    std::string text(input);
    while (true) {
        const std::size_t open = text.find(kThinkOpen);
        if (open == std::string::npos)
            break;
        // Searching behind the opening tag keeps a stray closing tag in front of it from being
        // paired with it.
        const std::size_t close = text.find(kThinkClose, open + kThinkOpen.size());
        if (close == std::string::npos)
            break;
        // Each pass removes at least both tags, so the loop ends. Nested blocks need the step
        // after it: "OaObCcCd" becomes "cCd" here, and the lone closing tag then takes "cC" away,
        // leaving "d".
        text.erase(open, close + kThinkClose.size() - open);
    }
    // Reasoning whose opening tag the reply left out.
    if (const std::size_t close = text.find(kThinkClose); close != std::string::npos && text.find(kThinkOpen) == std::string::npos)
        text.erase(0, close + kThinkClose.size());
    // Reasoning the reply never finished.
    if (const std::size_t open = text.rfind(kThinkOpen); open != std::string::npos)
        text.erase(open);
    // Drops tags that no step above could pair: "xCyOz" loses "Oz" as unfinished reasoning, and
    // the closing tag left in "xCy" is removed here, giving "xy".
    return text::trimmedWhitespace(withoutEvery(withoutEvery(text, kThinkOpen), kThinkClose));
}

} // namespace kiv::brain
