#include "KivBrain/Models/OllamaManager.h"

#include "KivBase/Json.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Models/OllamaWire.h"
#include "KivBrain/Models/OllamaToolCapabilities.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace kiv::brain {

namespace {

constexpr std::string_view kStructuredCallIdPrefix = "ollama_call_";

const nlohmann::json& memberOrEmptyObject(const nlohmann::json& object, std::string_view key)
{
    static const nlohmann::json empty = nlohmann::json::object();
    const auto found = object.find(key);
    return found != object.end() && found->is_object() ? *found : empty;
}

// The server hands arguments as an object; some models write them as text,
// which is passed on for the tool to judge.
std::string argumentsText(const nlohmann::json& function)
{
    const auto arguments = function.find("arguments");
    if (arguments == function.end())
        return "{}";
    if (arguments->is_object())
        return arguments->dump();
    if (arguments->is_string())
        return arguments->get<std::string>();
    return "{}";
}

bool hasStructuredCalls(const nlohmann::json& message)
{
    const auto list = message.find("tool_calls");
    return list != message.end() && list->is_array() && !list->empty()
        && std::all_of(list->begin(), list->end(), [](const nlohmann::json& element) { return element.is_object(); });
}

// Positions count every element, skipped ones included, so a generated id
// names the element's place in the reply.
std::vector<OllamaToolCall> structuredCalls(const nlohmann::json& message)
{
    std::vector<OllamaToolCall> calls;
    const auto list = message.find("tool_calls");
    if (list == message.end() || !list->is_array())
        return calls;
    for (std::size_t position = 0; position < list->size(); ++position) {
        const nlohmann::json& element = (*list)[position];
        if (!element.is_object())
            continue;
        const nlohmann::json& function = memberOrEmptyObject(element, "function");
        std::string name = kiv::json::stringIfPresent(function, "name").value_or("");
        if (name.empty())
            continue;
        const auto* id = kiv::json::findString(element, "id");
        calls.push_back(OllamaToolCall {
            id ? *id : fmt::format("{}{}", kStructuredCallIdPrefix, position),
            std::move(name),
            argumentsText(function),
        });
    }
    return calls;
}

} // namespace

nlohmann::json OllamaManager::openAIToolDef(const AnthropicTool& tool)
{
    nlohmann::json parameters = nlohmann::json::parse(tool.inputSchema, nullptr, false);
    if (parameters.is_discarded() || !parameters.is_object())
        parameters = nlohmann::json { { "type", "object" }, { "properties", nlohmann::json::object() } };
    return nlohmann::json {
        { "type", "function" },
        { "function", { { "name", tool.name }, { "description", tool.description }, { "parameters", std::move(parameters) } } },
    };
}

OllamaCapability& OllamaManager::capabilities() const
{
    return *m_options.capabilities;
}

nlohmann::json OllamaManager::chatRequestBody(const std::string& model, const std::vector<nlohmann::json>& messages, const std::string& keepAlive,
    std::optional<std::int64_t> maxTokens) const
{
    nlohmann::json body = nlohmann::json::object();
    body["model"] = model;
    body["messages"] = messages;
    body["stream"] = false;
    body["keep_alive"] = keepAlive;
    body["options"] = chatOptions(maxTokens);
    return body;
}

std::optional<net::FetchResult<net::DataWithStatus>> OllamaManager::postChat(const nlohmann::json& body, ChatTimeouts timeouts) const
{
    auto serialised = kiv::json::checkedDump(body);
    if (!serialised)
        return std::nullopt; // text that is not UTF-8 cannot be sent
    auto reply = net::safefetch::dataAllowingNonSuccess(url("/api/chat"), "POST", *serialised,
        { { "Content-Type", "application/json" } }, std::nullopt, ollamawire::kChatMaxBytes, timeouts.idleSeconds, timeouts.absoluteSeconds,
        *m_options.session);
    if (!reply && reply.error().kind() == net::FetchError::Kind::invalidURL)
        return std::nullopt;
    return reply;
}

std::vector<std::string> OllamaManager::offeredToolNames(const std::vector<nlohmann::json>& tools)
{
    std::vector<std::string> names;
    for (const auto& tool : tools) {
        if (!tool.is_object())
            continue;
        std::string name = kiv::json::stringIfPresent(memberOrEmptyObject(tool, "function"), "name").value_or("");
        if (!name.empty())
            names.push_back(std::move(name));
    }
    return names;
}

std::string OllamaManager::bodyHead(std::string_view body, std::size_t characters)
{
    return text::isValidUtf8(body) ? text::characterPrefix(body, characters) : std::string();
}

OllamaManager::ChatResult OllamaManager::chatWithTools(const std::string& model, const std::vector<nlohmann::json>& messages,
    const std::optional<std::string>& systemPrompt, const std::vector<nlohmann::json>& tools, std::optional<std::int64_t> maxTokens) const
{
    std::vector<nlohmann::json> fullMessages;
    fullMessages.reserve(messages.size() + 1);
    if (systemPrompt && !systemPrompt->empty())
        fullMessages.push_back(nlohmann::json { { "role", "system" }, { "content", *systemPrompt } });
    fullMessages.insert(fullMessages.end(), messages.begin(), messages.end());

    const std::string keepAlive = keepAliveFor(model);
    const ChatTimeouts timeouts = toolChatTimeouts(m_options.settings);
    OllamaCapability& record = capabilities();
    const OllamaToolCapability capability = record.capability(model);

    if (capability == OllamaToolCapability::textOnly) {
        log().emit(Severity::info, fmt::format("[OllamaToolSupport] {} cached=textOnly — plain chat, no tools", model));
        return textOnlyFallback(model, fullMessages, keepAlive, timeouts);
    }
    if (capability == OllamaToolCapability::shim && !tools.empty()) {
        log().emit(Severity::info, fmt::format("[OllamaToolSupport] {} cached=shim — skipping native tool POST", model));
        ChatResult shimmed = shimmedToolChat(model, fullMessages, tools, keepAlive);
        if (!shimmed.text.empty() || !shimmed.toolCalls.empty())
            return shimmed;
        // An empty shim reply is as likely a passing hiccup as a model that
        // cannot follow the protocol, so the model keeps its shim.
        log().emit(Severity::info,
            fmt::format("[OllamaToolSupport] empty shim reply — retrying {} without tools for this call (text-only fallback)", model));
        return textOnlyFallback(model, fullMessages, keepAlive, timeouts);
    }

    const bool carriesTools = !tools.empty();
    nlohmann::json body = chatRequestBody(model, fullMessages, keepAlive, maxTokens);
    if (carriesTools)
        body["tools"] = tools;
    const auto reply = postChat(body, timeouts);
    if (!reply)
        return {};
    if (!*reply) {
        log().emit(Severity::error, "[OllamaToolSupport] /api/chat threw: " + reply->error().description());
        return {};
    }

    const net::DataWithStatus& answer = **reply;
    if (answer.statusCode != ollamawire::kStatusOK) {
        log().emit(Severity::info,
            fmt::format("[OllamaToolSupport] /api/chat HTTP {} — body[0..<300]={}", answer.statusCode,
                bodyHead(answer.data, ollamawire::kLoggedBodyCharacters)));
        if (OllamaCapability::classifyFailure(answer.statusCode, answer.data) == ToolRequestFailure::permanentTextOnly) {
            log().emit(Severity::info,
                fmt::format("[OllamaToolSupport] {} 400 'does not support tools' — marking textOnly + plain chat", model));
            record.markTextOnly(model);
            return textOnlyFallback(model, fullMessages, keepAlive, timeouts);
        }
        if (!carriesTools)
            return {};
        // A failure that does not name missing tool support (a model still
        // loading, a server restart) says nothing lasting about the model.
        log().emit(Severity::info,
            fmt::format("[OllamaToolSupport] tool-call failed HTTP {} — retrying {} without tools for this call (text-only fallback)",
                answer.statusCode, model));
        return textOnlyFallback(model, fullMessages, keepAlive, timeouts);
    }

    const nlohmann::json parsed = nlohmann::json::parse(answer.data, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        log().emit(Severity::error,
            "[OllamaToolSupport] /api/chat 200 but JSON parse failed — body[0..<300]=" + bodyHead(answer.data, ollamawire::kLoggedBodyCharacters));
        return {};
    }

    const nlohmann::json& message = memberOrEmptyObject(parsed, "message");
    ChatResult result;
    result.text = kiv::json::stringIfPresent(message, "content").value_or("");
    const std::string thinking = kiv::json::stringIfPresent(message, "thinking").value_or("");
    if (result.text.empty() && !thinking.empty() && !hasStructuredCalls(message)) {
        log().emit(Severity::info,
            fmt::format("[OllamaToolSupport] empty content but thinking has {}b — surfacing thinking as reply (gpt-oss/Harmony fallback)",
                text::characterCount(thinking)));
        result.text = thinking;
    }
    result.toolCalls = structuredCalls(message);
    if (result.toolCalls.empty() && !result.text.empty()) {
        auto found = extractInlineToolCalls(result.text, offeredToolNames(tools));
        if (!found.calls.empty()) {
            result.toolCalls = std::move(found.calls);
            result.text = std::move(found.remainingText);
        }
    }
    result.inputTokens = replyInteger(parsed, "prompt_eval_count");
    result.outputTokens = replyInteger(parsed, "eval_count");
    result.totalDurationMs = replyInteger(parsed, "total_duration") / ollamawire::kNanosecondsPerMillisecond;
    result.loadDurationMs = replyInteger(parsed, "load_duration") / ollamawire::kNanosecondsPerMillisecond;
    result.promptEvalDurationMs = replyInteger(parsed, "prompt_eval_duration") / ollamawire::kNanosecondsPerMillisecond;
    result.evalDurationMs = replyInteger(parsed, "eval_duration") / ollamawire::kNanosecondsPerMillisecond;

    if (!result.text.empty() || !result.toolCalls.empty()) {
        if (carriesTools)
            record.mark(model, OllamaToolCapability::native);
        return result;
    }
    if (!carriesTools)
        return result;
    log().emit(Severity::info,
        fmt::format("[OllamaToolSupport] empty 200 with tools ({}) — retrying text-only for this call (in={} out={})", model,
            result.inputTokens, result.outputTokens));
    return textOnlyFallback(model, fullMessages, keepAlive, timeouts);
}

} // namespace kiv::brain
