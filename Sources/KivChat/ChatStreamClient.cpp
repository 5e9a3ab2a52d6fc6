/*
 * Sends a chat turn to the gateway as an HTTP POST and turns the event stream that comes back into
 * typed events. Each call to stream builds the body, then starts a worker thread that reads the
 * answer, splits it into lines, parses them and pushes the events into the channel of the returned
 * ChatStream. The caller takes them out with next on its own thread. Transport failures are kept
 * in the stream under its mutex, while a refusal by the gateway arrives as an ordinary failure
 * event.
 */
#include "KivChat/ChatStreamClient.h"

#include "KivBrain/Gateway/HTTPRequest.h"

#include "KivHttp/LineSplitter.h"
#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::chat {
namespace {

constexpr std::string_view kDataPrefix = "data:";

// Without attachments the key is left out altogether; a list that is present but empty is sent as
// an empty array.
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
        // Absent data or URL leaves its key out instead of sending null.
        if (attachment.dataBase64)
            item["dataBase64"] = *attachment.dataBase64;
        if (attachment.referenceURL)
            item["referenceURL"] = *attachment.referenceURL;
        list.push_back(std::move(item));
    }
    out["attachments"] = std::move(list);
    return out;
}

// Fields an event makes no sense without are required, and lacking one drops the event; the rest
// get defaults. A token without text gives nothing, while a cost without numbers still counts as
// zeros. An unknown type gives nothing too, so new kinds of event do not break the stream.
std::optional<ChatStreamServerEvent> eventFrom(const json::Value& object, std::string_view type)
{
    if (type == "token") {
        auto text = json::stringIfPresent(object, "text");
        return text ? std::optional<ChatStreamServerEvent>(stream::Token { *text }) : std::nullopt;
    }
    if (type == "tool_start") {
        auto name = json::stringIfPresent(object, "name");
        return name ? std::optional<ChatStreamServerEvent>(stream::ToolStart { *name }) : std::nullopt;
    }
    if (type == "tool_finish") {
        auto name = json::stringIfPresent(object, "name");
        if (!name)
            return std::nullopt;
        const bool isError = json::booleanIfPresent(object, "isError").value_or(false);
        // The error text is taken only when isError is true, so a successful call never carries
        // one.
        return stream::ToolFinish { *name, isError, isError ? json::stringIfPresent(object, "error").value_or("") : std::string() };
    }
    if (type == "tool_artifact") {
        auto kind = json::stringIfPresent(object, "kind");
        auto path = json::stringIfPresent(object, "filePath");
        if (!kind || !path || path->empty())
            return std::nullopt;
        return ToolArtifact { *kind, *path, json::stringIfPresent(object, "title").value_or("Generated"), json::stringIfPresent(object, "mime").value_or("image/png"),
            json::integerIfPresent(object, "width"), json::integerIfPresent(object, "height") };
    }
    if (type == "cost") {
        return stream::Cost { json::integerIfPresent(object, "inputTokens").value_or(0), json::integerIfPresent(object, "outputTokens").value_or(0),
            json::numberIfPresent(object, "usd").value_or(0.0), json::stringIfPresent(object, "model").value_or("unknown") };
    }
    if (type == "model_suggestion") {
        auto suggestion = ChatStreamClient::parseSuggestion(object);
        return suggestion ? std::optional<ChatStreamServerEvent>(*suggestion) : std::nullopt;
    }
    if (type == "warmup")
        return stream::Warmup { json::stringIfPresent(object, "model").value_or("model") };
    if (type == "install_offer") {
        auto provider = json::stringIfPresent(object, "provider_id");
        auto display = json::stringIfPresent(object, "display_name");
        if (!provider || !display)
            return std::nullopt;
        return InstallOffer { *provider, *display, json::stringIfPresent(object, "tagline").value_or(""),
            json::stringIfPresent(object, "icon").value_or("square.and.arrow.down"), json::stringIfPresent(object, "capability").value_or(""),
            json::integerIfPresent(object, "size_mb").value_or(0), json::stringIfPresent(object, "install_method").value_or("soon"),
            json::stringIfPresent(object, "original_prompt").value_or("") };
    }
    if (type == "error")
        return stream::Failure { json::stringIfPresent(object, "message").value_or("unknown error") };
    if (type == "done")
        return stream::Done {};
    return std::nullopt;
}

} // namespace

ChatStream::~ChatStream()
{
    // Cancelling makes the request end early, and closing releases a waiting reader. The worker is
    // joined after this body: m_worker is the last member and so is destroyed first, while the
    // channel and mutex it uses still exist. Keep it declared last.
    m_cancellation->cancel();
    m_events.close();
}

std::optional<ChatStreamServerEvent> ChatStream::next(std::stop_token stop)
{
    return m_events.pop(stop);
}

// The worker writes these fields while other threads may read them, hence the lock and the
// returned copy.
std::optional<Error> ChatStream::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

bool ChatStream::ranOutOfTime() const
{
    std::lock_guard lock(m_mutex);
    return m_ranOutOfTime;
}

int ChatStream::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

ChatStreamClient::ChatStreamClient(std::string baseURL, const http::HttpClient& client)
    : ChatStreamClient(std::move(baseURL), client, Options {})
{
}

ChatStreamClient::ChatStreamClient(std::string baseURL, const http::HttpClient& client, Options options)
    : m_client(client)
    , m_options(std::move(options))
{
    // run appends a path that starts with a slash, so trailing ones are removed here to avoid
    // doubling it.
    while (!baseURL.empty() && baseURL.back() == '/')
        baseURL.pop_back();
    m_baseURL = [baseURL = std::move(baseURL)] { return baseURL; };
}

ChatStreamClient::ChatStreamClient(std::function<std::string()> baseURL, const http::HttpClient& client)
    : ChatStreamClient(std::move(baseURL), client, Options {})
{
}

ChatStreamClient::ChatStreamClient(std::function<std::string()> baseURL, const http::HttpClient& client, Options options)
    : m_baseURL(std::move(baseURL))
    , m_client(client)
    , m_options(std::move(options))
{
}

// Each message is encoded once and the pieces are joined by hand, so trimming to the limit needs
// no second encoding and the sizes compared are real bytes.
std::string ChatStreamClient::requestBody(const std::optional<std::string>& agentId, const std::vector<WireMessage>& messages,
    const std::optional<std::string>& conversationId, std::size_t maxBytes, std::string_view client)
{
    std::vector<std::string> encoded;
    encoded.reserve(messages.size());
    std::size_t total = 0;
    for (const auto& message : messages) {
        encoded.push_back(json::dump(wireJson(message)));
        // The extra byte stands for the comma between messages.
        total += encoded.back().size() + 1;
    }
    json::Value head { { "client", client } };
    if (agentId)
        head["agentId"] = *agentId;
    if (conversationId)
        head["conversationId"] = *conversationId;
    auto prefix = json::dump(head);
    prefix.pop_back(); // the closing brace; messages follow
    // The head always holds "client", so a comma is right here even without an agent or a
    // conversation.
    prefix += ",\"messages\":[";
    std::size_t first = 0;
    // The 2 is for the closing "]}". With a prefix of 40 bytes, messages of 50, 30 and 20 and a
    // limit of 120, total is 103 and 145 is too much; dropping the first leaves 52, and 94 fits.
    // The real body is 93, as the last message has no comma. The final message stays even if it
    // alone exceeds the limit.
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
    auto decision = json::stringIfPresent(object, "decision");
    auto current = json::stringIfPresent(object, "currentModelID");
    auto suggested = json::stringIfPresent(object, "suggestedModelID");
    auto tier = json::stringIfPresent(object, "suggestedTier");
    auto reason = json::stringIfPresent(object, "reason");
    // The five texts are all required, and a decision other than upgrade or downgrade also gives
    // nothing; only the cost ratio may be absent.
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
    suggestion.costRatio = json::numberIfPresent(object, "costRatio");
    return suggestion;
}

// The line data: {"type":"token","text":"Hi"} becomes a Token holding "Hi". Blank lines, comments
// and other stream fields lack the prefix and give nothing. Each data line is parsed on its own,
// so an event's JSON has to fit on one line.
std::optional<ChatStreamServerEvent> ChatStreamClient::parseLine(std::string_view line)
{
    if (!line.starts_with(kDataPrefix))
        return std::nullopt;
    line.remove_prefix(kDataPrefix.size());
    // The event stream format allows one optional space after the colon; only that one is removed.
    if (line.starts_with(' '))
        line.remove_prefix(1);
    auto parsed = json::parse(line);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    auto type = json::stringIfPresent(*parsed, "type");
    if (!type)
        return std::nullopt;
    return eventFrom(*parsed, *type);
}

std::unique_ptr<ChatStream> ChatStreamClient::stream(std::optional<std::string> agentId, std::vector<WireMessage> messages,
    std::optional<std::string> conversationId, LineSender sender) const
{
    auto stream = std::unique_ptr<ChatStream>(new ChatStream);
    // The body is finished on the caller's thread, so the worker shares none of the message list.
    auto body = requestBody(agentId, messages, conversationId, kMaxRequestBodyBytes, m_options.client);
    // The worker holds this client by pointer and the stream by reference. The stream joins the
    // worker before it goes away, but nothing keeps the client alive, so the client and its
    // HttpClient must outlive each stream made from them.
    stream->m_worker = std::jthread([this, &target = *stream, body = std::move(body), sender] { run(target, body, sender); });
    return stream;
}

void ChatStreamClient::run(ChatStream& stream, std::string body, LineSender sender) const
{
    // The base URL is asked for on the worker thread, so a function passed in must be callable
    // from there.
    http::HttpRequest request { .method = "POST", .url = m_baseURL() + "/v1/chat/stream", .headers = {}, .body = std::move(body) };
    request.headers.set("Content-Type", "application/json");
    request.headers.set("Accept", "text/event-stream");
    if (m_options.bearerToken)
        request.headers.set("Authorization", "Bearer " + *m_options.bearerToken);
    if (sender == LineSender::relayed)
        request.headers.set(std::string(brain::relayedLineField), "phone");
    http::RequestOptions options;
    options.idleTimeout = kIdleTimeout;
    options.absoluteTimeout = m_options.turnLimit;
    // The token is shared with the stream, whose destructor uses it to abort this request.
    options.cancellation = stream.m_cancellation;

    int status = 0;
    http::LineSplitter splitter;
    std::string errorBody;
    // A line is an event only under status 200; otherwise it is collected as error text. Returning
    // false stops the reading: 2000 characters collected plus a line of 100 and its newline make
    // 2101, over the limit of 2048.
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
    auto result = m_client.streamReadingRefusals(
        request, options,
        [&](std::string_view chunk) {
            for (const auto& line : splitter.feed(chunk))
                if (!handleLine(line))
                    return false;
            return true;
        },
        [&](const http::ResponseHead& head) {
            // The local copy decides how handleLine treats the lines, so it must be set before the
            // first chunk is handled. The locked copy is for status().
            status = head.status;
            std::lock_guard lock(stream.m_mutex);
            stream.m_status = status;
            return true;
        });
    if (!result) {
        std::lock_guard lock(stream.m_mutex);
        // An HTTP refusal does not come this way, so failure() stays empty for it.
        stream.m_failure = Error { result.error().message };
        stream.m_ranOutOfTime = result.error().kind == http::HttpErrorKind::absoluteTimeout;
    } else {
        // A last line without a newline is still in the splitter and would otherwise be lost. It
        // is skipped when the error text had already passed its limit.
        if (errorBody.size() <= kErrorBodyChars)
            if (auto last = splitter.finish())
                handleLine(*last);
        // A 503 with the body "busy" reaches the reader as "brain HTTP 503: busy".
        if (status != 200)
            stream.m_events.push(stream::Failure { fmt::format("brain HTTP {}: {}", status, text::trimmedWhitespace(errorBody)) });
    }
    // Closing comes last, so a reader that sees the end finds the failure already recorded and the
    // final events already queued.
    stream.m_events.close();
}

} // namespace kiv::chat
