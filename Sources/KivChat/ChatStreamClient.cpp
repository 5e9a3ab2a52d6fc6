#include "KivChat/ChatStreamClient.h"

#include "KivHttp/LineSplitter.h"
#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::chat {
namespace {

constexpr std::string_view kDataPrefix = "data:";

json::Value wireJson(const WireMessage& message)
{
    json::Value out { { "role", message.role }, { "content", message.content } };
    if (!message.attachments)
        return out;
    auto list = json::Value::array();
    for (const auto& attachment : *message.attachments) {
        json::Value item { { "id", attachment.id }, { "filename", attachment.filename }, { "kind", attachment.kind },
            { "mimeType", attachment.mimeType }, { "originalSize", attachment.originalSize },
            { "wasShrunk", attachment.wasShrunk } };
        if (attachment.dataBase64)
            item["dataBase64"] = *attachment.dataBase64;
        if (attachment.referenceURL)
            item["referenceURL"] = *attachment.referenceURL;
        list.push_back(std::move(item));
    }
    out["attachments"] = std::move(list);
    return out;
}

std::string stringOr(const json::Value& object, std::string_view key, std::string fallback)
{
    const auto* member = json::find(object, key);
    return member && member->is_string() ? member->get<std::string>() : std::move(fallback);
}

std::int64_t integerOr(const json::Value& object, std::string_view key, std::int64_t fallback)
{
    const auto* member = json::find(object, key);
    return member && member->is_number_integer() ? member->get<std::int64_t>() : fallback;
}

std::optional<std::int64_t> optionalInteger(const json::Value& object, std::string_view key)
{
    const auto* member = json::find(object, key);
    if (member && member->is_number_integer())
        return member->get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::string> requiredString(const json::Value& object, std::string_view key)
{
    const auto* member = json::find(object, key);
    if (member && member->is_string())
        return member->get<std::string>();
    return std::nullopt;
}

std::optional<ChatStreamServerEvent> eventFrom(const json::Value& object, std::string_view type)
{
    if (type == "token") {
        auto text = requiredString(object, "text");
        return text ? std::optional<ChatStreamServerEvent>(stream::Token { *text }) : std::nullopt;
    }
    if (type == "tool_start") {
        auto name = requiredString(object, "name");
        return name ? std::optional<ChatStreamServerEvent>(stream::ToolStart { *name }) : std::nullopt;
    }
    if (type == "tool_finish") {
        auto name = requiredString(object, "name");
        if (!name)
            return std::nullopt;
        const auto* isError = json::find(object, "isError");
        return stream::ToolFinish { *name, isError && isError->is_boolean() && isError->get<bool>() };
    }
    if (type == "tool_artifact") {
        auto kind = requiredString(object, "kind");
        auto path = requiredString(object, "filePath");
        if (!kind || !path || path->empty())
            return std::nullopt;
        return ToolArtifact { *kind, *path, stringOr(object, "title", "Generated"), stringOr(object, "mime", "image/png"),
            optionalInteger(object, "width"), optionalInteger(object, "height") };
    }
    if (type == "cost") {
        const auto* usd = json::find(object, "usd");
        return stream::Cost { integerOr(object, "inputTokens", 0), integerOr(object, "outputTokens", 0),
            usd && usd->is_number() ? usd->get<double>() : 0.0, stringOr(object, "model", "unknown") };
    }
    if (type == "model_suggestion") {
        auto suggestion = ChatStreamClient::parseSuggestion(object);
        return suggestion ? std::optional<ChatStreamServerEvent>(*suggestion) : std::nullopt;
    }
    if (type == "warmup")
        return stream::Warmup { stringOr(object, "model", "model") };
    if (type == "install_offer") {
        auto provider = requiredString(object, "provider_id");
        auto display = requiredString(object, "display_name");
        if (!provider || !display)
            return std::nullopt;
        return InstallOffer { *provider, *display, stringOr(object, "tagline", ""),
            stringOr(object, "icon", "square.and.arrow.down"), stringOr(object, "capability", ""),
            integerOr(object, "size_mb", 0), stringOr(object, "install_method", "soon"),
            stringOr(object, "original_prompt", "") };
    }
    if (type == "error")
        return stream::Failure { stringOr(object, "message", "unknown error") };
    if (type == "done")
        return stream::Done {};
    return std::nullopt;
}

} // namespace

ChatStream::~ChatStream()
{
    m_cancellation->cancel();
    m_events.close();
}

std::optional<ChatStreamServerEvent> ChatStream::next(std::stop_token stop)
{
    return m_events.pop(stop);
}

std::optional<Error> ChatStream::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

ChatStreamClient::ChatStreamClient(std::string baseURL, const http::HttpClient& client)
    : m_baseURL(std::move(baseURL))
    , m_client(client)
{
    while (!m_baseURL.empty() && m_baseURL.back() == '/')
        m_baseURL.pop_back();
}

std::string ChatStreamClient::requestBody(
    const std::optional<std::string>& agentId, const std::vector<WireMessage>& messages, std::size_t maxBytes)
{
    std::vector<std::string> encoded;
    encoded.reserve(messages.size());
    std::size_t total = 0;
    for (const auto& message : messages) {
        encoded.push_back(json::dump(wireJson(message)));
        total += encoded.back().size() + 1;
    }
    json::Value head { { "client", "desktop" } };
    if (agentId)
        head["agentId"] = *agentId;
    auto prefix = json::dump(head);
    prefix.pop_back(); // the closing brace; messages follow
    prefix += ",\"messages\":[";
    std::size_t first = 0;
    while (first + 1 < encoded.size() && prefix.size() + total + 2 > maxBytes)
        total -= encoded[first++].size() + 1;
    std::string body = std::move(prefix);
    for (std::size_t i = first; i < encoded.size(); ++i) {
        if (i > first)
            body += ',';
        body += encoded[i];
    }
    body += "]}";
    return body;
}

std::optional<ModelSuggestion> ChatStreamClient::parseSuggestion(const json::Value& object)
{
    auto decision = requiredString(object, "decision");
    auto current = requiredString(object, "currentModelID");
    auto suggested = requiredString(object, "suggestedModelID");
    auto tier = requiredString(object, "suggestedTier");
    auto reason = requiredString(object, "reason");
    if (!decision || !current || !suggested || !tier || !reason)
        return std::nullopt;
    ModelSuggestion suggestion;
    if (*decision == "upgrade")
        suggestion.decision = ModelSuggestion::Decision::upgrade;
    else if (*decision == "downgrade")
        suggestion.decision = ModelSuggestion::Decision::downgrade;
    else
        return std::nullopt;
    suggestion.currentModelID = *current;
    suggestion.suggestedModelID = *suggested;
    suggestion.suggestedTier = *tier;
    suggestion.reason = *reason;
    const auto* ratio = json::find(object, "costRatio");
    if (ratio && ratio->is_number())
        suggestion.costRatio = ratio->get<double>();
    return suggestion;
}

std::optional<ChatStreamServerEvent> ChatStreamClient::parseLine(std::string_view line)
{
    if (!line.starts_with(kDataPrefix))
        return std::nullopt;
    line.remove_prefix(kDataPrefix.size());
    if (line.starts_with(' '))
        line.remove_prefix(1);
    auto parsed = json::parse(line);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    auto type = requiredString(*parsed, "type");
    if (!type)
        return std::nullopt;
    return eventFrom(*parsed, *type);
}

std::unique_ptr<ChatStream> ChatStreamClient::stream(std::optional<std::string> agentId, std::vector<WireMessage> messages) const
{
    auto stream = std::unique_ptr<ChatStream>(new ChatStream);
    auto body = requestBody(agentId, messages);
    stream->m_worker = std::jthread([this, &target = *stream, body = std::move(body)] { run(target, body); });
    return stream;
}

void ChatStreamClient::run(ChatStream& stream, std::string body) const
{
    http::HttpRequest request { .method = "POST", .url = m_baseURL + "/v1/chat/stream", .headers = {}, .body = std::move(body) };
    request.headers.set("Content-Type", "application/json");
    request.headers.set("Accept", "text/event-stream");
    http::RequestOptions options;
    options.idleTimeout = kIdleTimeout;
    options.absoluteTimeout = kTurnLimit;
    options.cancellation = stream.m_cancellation;

    int status = 0;
    http::LineSplitter splitter;
    std::string errorBody;
    auto handleLine = [&](const std::string& line) {
        if (status != 200) {
            errorBody += line;
            errorBody += '\n';
            return errorBody.size() <= kErrorBodyChars;
        }
        if (auto event = parseLine(line))
            stream.m_events.push(std::move(*event));
        return true;
    };
    auto result = m_client.stream(
        request, options,
        [&](std::string_view chunk) {
            for (const auto& line : splitter.feed(chunk))
                if (!handleLine(line))
                    return false;
            return true;
        },
        [&](const http::ResponseHead& head) {
            status = head.status;
            return true;
        });
    if (!result) {
        std::lock_guard lock(stream.m_mutex);
        stream.m_failure = Error { result.error().message };
    } else {
        if (errorBody.size() <= kErrorBodyChars)
            if (auto last = splitter.finish())
                handleLine(*last);
        if (status != 200)
            stream.m_events.push(stream::Failure { fmt::format("brain HTTP {}: {}", status, text::trimmedWhitespace(errorBody)) });
    }
    stream.m_events.close();
}

} // namespace kiv::chat
