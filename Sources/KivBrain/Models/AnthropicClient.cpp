#include "KivBrain/Models/AnthropicClient.h"

#include "KivBase/Json.h"
#include "KivHttp/HttpHeaders.h"
#include "KivHttp/LineSplitter.h"
#include "KivHttp/SseParser.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include "KivBase/NlohmannJson.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <functional>

namespace kiv::brain {

namespace {

// The request fails when no data arrives for this long.
constexpr std::chrono::seconds kRequestIdleTimeout { 60 };
// An error body is read until the collected text holds more characters than this.
constexpr std::size_t kErrorBodyCharacterLimit = 2048;
constexpr std::string_view kStreamingErrorFallback = "anthropic streaming error";
constexpr std::string_view kCutStreamText = "Anthropic's reply was cut off before it finished: the stream ended before its message_stop "
                                            "event. Send the message again.";

struct RequestTarget {
    std::string apiKey;
    std::string endpoint;
    std::string caFile;
    std::shared_ptr<const http::HttpClient> session;
    std::string keyPlace;
};

bool isHttpsUrl(std::string_view url)
{
    constexpr std::string_view scheme = "https://";
    return url.size() > scheme.size() && http::equalsIgnoringCase(url.substr(0, scheme.size()), scheme);
}

std::optional<std::int64_t> parseWholeDecimal(std::string_view text)
{
    const bool explicitPlus = text.starts_with('+');
    if (explicitPlus)
        text.remove_prefix(1);
    if (text.empty() || (explicitPlus && text.front() == '-'))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A token count from whatever JSON value the provider put there.
std::int64_t intValue(const nlohmann::json* value)
{
    if (!value)
        return 0;
    if (value->is_number_integer())
        return value->is_number_unsigned() ? static_cast<std::int64_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), INT64_MAX))
                                           : value->get<std::int64_t>();
    if (value->is_number_float()) {
        const double number = std::trunc(value->get<double>());
        if (!std::isfinite(number) || number < -kInt64UpperBound || number >= kInt64UpperBound)
            return 0;
        return static_cast<std::int64_t>(number);
    }
    if (value->is_string())
        return parseWholeDecimal(value->get_ref<const std::string&>()).value_or(0);
    return 0;
}

const nlohmann::json* objectMember(const nlohmann::json& object, std::string_view key)
{
    const nlohmann::json* found = kiv::json::find(object, key);
    return found && found->is_object() ? found : nullptr;
}

// The payload as an object and the type it names, or nothing when it is not
// a JSON object.
struct Payload {
    nlohmann::json object;
    std::string type;
};

std::optional<Payload> readPayload(const std::optional<std::string>& eventName, std::string_view data)
{
    nlohmann::json object = nlohmann::json::parse(data, nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    std::string type = kiv::json::stringIfPresent(object, "type").value_or(eventName.value_or(""));
    return Payload { std::move(object), std::move(type) };
}

// What a person can do about each error the Messages API documents, by its
// type, or by the status when the body names none.
std::string fixForError(std::string_view type, int status, std::string_view keyPlace)
{
    if (type == "overloaded_error" || status == 529)
        return "Anthropic is overloaded right now; wait a minute and try again.";
    if (type == "rate_limit_error" || status == 429)
        return "this key has reached Anthropic's rate limit; wait a little and try again.";
    if (type == "authentication_error" || status == 401)
        return fmt::format("Anthropic did not accept the API key; check the key in {}.", keyPlace);
    if (type == "permission_error" || status == 403)
        return fmt::format("the API key may not use this model; check the key in {}, or pick another model.", keyPlace);
    if (type == "not_found_error" || status == 404)
        return "Anthropic does not offer this model to this key; pick another one in the model menu.";
    if (type == "request_too_large" || status == 413)
        return "the conversation is too large to send; start a new chat or shorten the conversation.";
    if (type == "invalid_request_error" || status == 400)
        return "Anthropic refused the request as sent; if the conversation is long, start a new chat or shorten it.";
    if (type == "api_error" || status >= 500)
        return "Anthropic had an error of its own; try again in a moment.";
    return {};
}

// The transport's own words for a request that did not reach its end,
// followed by what a person can do next.
Error transportFailure(const http::HttpError& error)
{
    using Kind = http::HttpErrorKind;
    switch (error.kind) {
    // These say what to mend already.
    case Kind::cancelled:
    case Kind::invalidRequest:
    case Kind::connect:
    case Kind::tls:
    case Kind::proxyRefused:
    case Kind::status:
        return Error { error.message };
    case Kind::idleTimeout:
    case Kind::absoluteTimeout:
        return Error { error.message + ". Anthropic stopped answering: send the message again in a moment." };
    case Kind::connectionLost:
    case Kind::protocol:
    case Kind::tooLarge:
    case Kind::other:
        break;
    }
    return Error { error.message + ". Send the message again; if the connection keeps breaking, check the internet connection." };
}

// The provider's own message followed by what to do, for an error object
// of the documented shape ({"type":"error","error":{"type":…,"message":…}}).
std::optional<std::string> documentedErrorText(const nlohmann::json& object, int status, std::string_view keyPlace)
{
    const nlohmann::json* error = objectMember(object, "error");
    if (!error)
        return std::nullopt;
    auto message = kiv::json::stringIfPresent(*error, "message");
    if (!message)
        return std::nullopt;
    auto fix = fixForError(kiv::json::stringIfPresent(*error, "type").value_or(""), status, keyPlace);
    if (fix.empty())
        return *message;
    return *message + " \u2014 " + std::string(fix);
}

std::string errorMessage(const nlohmann::json& object)
{
    return documentedErrorText(object, 0, AnthropicClientOptions {}.keyPlace).value_or(std::string(kStreamingErrorFallback));
}

// "anthropic HTTP <status>: " and then, for a documented error body, the
// provider's message and the fix (and how long to wait, when the reply
// says); any other body as it came.
std::string refusalText(int status, const std::string& body, const std::optional<std::string>& retryAfter, std::string_view keyPlace)
{
    auto prefix = fmt::format("anthropic HTTP {}: ", status);
    nlohmann::json object = nlohmann::json::parse(body, nullptr, false);
    auto documented = object.is_object() ? documentedErrorText(object, status, keyPlace) : std::nullopt;
    if (!documented)
        return prefix + body;
    if (retryAfter && parseWholeDecimal(*retryAfter))
        *documented += fmt::format(" (Anthropic asks to wait {} s.)", *retryAfter);
    return prefix + *documented;
}

// -1 marks an input count the event did not carry.
std::int64_t inputTokensOrMissing(const nlohmann::json& usage)
{
    const nlohmann::json* input = kiv::json::find(usage, "input_tokens");
    return input ? intValue(input) : -1;
}

std::optional<std::pair<std::int64_t, std::int64_t>> messageStartUsage(const nlohmann::json& object)
{
    const nlohmann::json* message = objectMember(object, "message");
    const nlohmann::json* usage = message ? objectMember(*message, "usage") : nullptr;
    if (!usage)
        return std::nullopt;
    return std::pair { intValue(kiv::json::find(*usage, "input_tokens")), intValue(kiv::json::find(*usage, "output_tokens")) };
}

// What a reply's events said of its end so far: a reply is whole only once
// "message_stop" came, and one that reported an error has ended already.
struct StreamEnd {
    bool stopped { false };
    bool failed { false };
};

// The events both streams read alike (the usage a message starts with, an
// error); `parse` reads the others.
template <typename Event, typename Parse>
std::vector<Event> parsePayload(const std::optional<std::string>& eventName, std::string_view data, StreamEnd& end, Parse parse)
{
    const auto payload = readPayload(eventName, data);
    if (!payload)
        return {};
    if (payload->type == "message_stop")
        end.stopped = true;
    if (payload->type == "message_start") {
        if (const auto usage = messageStartUsage(payload->object))
            return { Event::usage(usage->first, usage->second) };
        return {};
    }
    if (payload->type == "error") {
        end.failed = true;
        return { Event::error(errorMessage(payload->object)) };
    }
    return parse(payload->object, payload->type);
}

std::vector<AnthropicStreamEvent> plainEvents(const nlohmann::json& object, const std::string& type)
{
    if (type == "content_block_delta") {
        const nlohmann::json* delta = objectMember(object, "delta");
        if (!delta || kiv::json::stringIfPresent(*delta, "type") != "text_delta")
            return {};
        if (auto text = kiv::json::stringIfPresent(*delta, "text"))
            return { AnthropicStreamEvent::token(std::move(*text)) };
        return {};
    }
    if (type == "message_delta") {
        if (const nlohmann::json* usage = objectMember(object, "usage"))
            return { AnthropicStreamEvent::usage(inputTokensOrMissing(*usage), intValue(kiv::json::find(*usage, "output_tokens"))) };
        return {};
    }
    if (type == "message_stop")
        return { AnthropicStreamEvent::done() };
    return {};
}

std::vector<AnthropicStreamEvent> parsePlain(const std::optional<std::string>& eventName, std::string_view data, StreamEnd& end)
{
    return parsePayload<AnthropicStreamEvent>(eventName, data, end, plainEvents);
}

std::vector<AnthropicToolStreamEvent> parseContentBlockDelta(const nlohmann::json& object)
{
    const auto index = kiv::json::integerIfPresent(object, "index");
    const nlohmann::json* delta = objectMember(object, "delta");
    if (!index || !delta)
        return {};
    const auto deltaType = kiv::json::stringIfPresent(*delta, "type");
    if (deltaType == "text_delta") {
        if (auto text = kiv::json::stringIfPresent(*delta, "text"))
            return { AnthropicToolStreamEvent::textDelta(std::move(*text)) };
    }
    if (deltaType == "input_json_delta") {
        if (auto partial = kiv::json::stringIfPresent(*delta, "partial_json"))
            return { AnthropicToolStreamEvent::toolUseInputDelta(*index, std::move(*partial)) };
    }
    return {};
}

std::vector<AnthropicToolStreamEvent> toolEvents(const nlohmann::json& object, const std::string& type)
{
    if (type == "content_block_start") {
        const auto index = kiv::json::integerIfPresent(object, "index");
        const nlohmann::json* block = objectMember(object, "content_block");
        if (!index || !block || kiv::json::stringIfPresent(*block, "type") != "tool_use")
            return {};
        auto id = kiv::json::stringIfPresent(*block, "id");
        auto name = kiv::json::stringIfPresent(*block, "name");
        if (!id || !name)
            return {};
        return { AnthropicToolStreamEvent::toolUseStart(*index, std::move(*id), std::move(*name)) };
    }
    if (type == "content_block_delta")
        return parseContentBlockDelta(object);
    if (type == "content_block_stop") {
        if (const auto index = kiv::json::integerIfPresent(object, "index"))
            return { AnthropicToolStreamEvent::toolUseStop(*index) };
        return {};
    }
    if (type == "message_delta") {
        std::vector<AnthropicToolStreamEvent> events;
        if (const nlohmann::json* delta = objectMember(object, "delta"))
            events.push_back(AnthropicToolStreamEvent::messageStop(kiv::json::stringIfPresent(*delta, "stop_reason")));
        if (const nlohmann::json* usage = objectMember(object, "usage"))
            events.push_back(AnthropicToolStreamEvent::usage(inputTokensOrMissing(*usage), intValue(kiv::json::find(*usage, "output_tokens"))));
        return events;
    }
    return {};
}

std::vector<AnthropicToolStreamEvent> parseTool(const std::optional<std::string>& eventName, std::string_view data, StreamEnd& end)
{
    return parsePayload<AnthropicToolStreamEvent>(eventName, data, end, toolEvents);
}

// Reads the event stream's "event:" and "data:" fields as the shared SSE
// parser cuts them. Unlike a standard SSE reader it hands out each data line as
// one payload as soon as it arrives, without waiting for a blank line, and an
// event name applies only to the first data line after it: providers send one
// JSON object per data line, and text must reach the reader line by line.
class EventLineReader {
public:
    using PayloadHandler = std::function<void(const std::optional<std::string>& eventName, std::string_view data)>;

    explicit EventLineReader(PayloadHandler handler)
        : m_handler(std::move(handler))
    {
    }

    void feed(std::string_view bytes)
    {
        for (const auto& line : m_lines.feed(bytes))
            take(line);
    }

    // A last data line the provider did not end still counts.
    void finish()
    {
        if (const auto line = m_lines.finish())
            take(*line);
    }

private:
    void take(std::string_view line)
    {
        const auto field = http::SseParser::parseField(line);
        if (!field)
            return;
        if (field->name == "event") {
            m_eventName = std::string(text::trimmed(field->value, text::kSpacesAndTabs));
            return;
        }
        if (field->name != "data")
            return;
        m_handler(m_eventName, field->value);
        m_eventName.reset();
    }

    http::LineSplitter m_lines;
    std::optional<std::string> m_eventName;
    PayloadHandler m_handler;
};

// Collects an error body line by line until it holds more than the limit.
class ErrorBodyCollector {
public:
    // False once enough is collected.
    bool feed(std::string_view bytes)
    {
        for (const auto& line : m_lines.feed(bytes)) {
            if (!line.empty() && !append(line))
                return false;
        }
        return true;
    }

    std::string finish()
    {
        if (!isFull()) {
            if (const auto line = m_lines.finish())
                append(*line);
        }
        return text::trimmedWhitespace(m_text);
    }

private:
    bool isFull() const { return m_characters > kErrorBodyCharacterLimit; }

    bool append(std::string_view line)
    {
        m_text.append(line);
        m_text.push_back('\n');
        m_characters += text::characterCount(line) + 1;
        return !isFull();
    }

    http::LineSplitter m_lines;
    std::string m_text;
    std::size_t m_characters { 0 };
};

// Sends the request and feeds the reply to `onPayload`; a refused request
// becomes one `onRefusal` text. Encoding and transport failures are returned.
std::optional<Error> performRequest(const RequestTarget& target, const Expected<std::string>& body,
    const std::shared_ptr<http::CancellationToken>& cancellation,
    const std::function<void(std::string)>& onRefusal, const EventLineReader::PayloadHandler& onPayload)
{
    if (!body)
        return body.error();

    http::HttpRequest request;
    request.method = "POST";
    request.url = target.endpoint;
    request.headers.add("x-api-key", target.apiKey);
    request.headers.add("anthropic-version", std::string(AnthropicClient::kAnthropicVersion));
    request.headers.add("content-type", "application/json");
    request.headers.add("accept", "text/event-stream");
    request.body = *body;

    http::RequestOptions options;
    options.idleTimeout = kRequestIdleTimeout;
    options.caFile = target.caFile;
    options.cancellation = cancellation;

    int status = 0;
    std::optional<std::string> retryAfter;
    EventLineReader events(onPayload);
    ErrorBodyCollector errorBody;
    std::optional<std::string> answeredInstead;
    const auto isSuccess = [&] { return status >= 200 && status <= 299; };
    const auto head = target.session->streamReadingRefusals(
        request, options,
        [&](std::string_view chunk) {
            if (isSuccess()) {
                events.feed(chunk);
                return true;
            }
            return errorBody.feed(chunk);
        },
        [&](const http::ResponseHead& responseHead) {
            status = responseHead.status;
            retryAfter = responseHead.headers.find("retry-after");
            if (isSuccess())
                answeredInstead = http::notAnAPIAnswer(responseHead.headers);
            // A page in place of the stream (a network's sign-in, a
            // proxy's) is no reply begun and cut; it is not read.
            return !answeredInstead;
        });
    if (!head)
        return transportFailure(head.error());
    if (answeredInstead) {
        onRefusal(fmt::format("Anthropic's API did not answer: what answers at {} is {}, not the API, so no reply began. Sending again meets "
                              "the same answer until the network lets Kiv reach the API (sign in to the network, or check the proxy).",
            target.endpoint, *answeredInstead));
        return std::nullopt;
    }
    if (!isSuccess()) {
        onRefusal(refusalText(status, errorBody.finish(), retryAfter, target.keyPlace));
        return std::nullopt;
    }
    events.finish();
    return std::nullopt;
}

// A body that ends before "message_stop" without an error of its own is a
// cut reply: it ends with an error event, so no reader takes it for whole.
template <typename Event, typename Parser>
void runStream(const RequestTarget& target, const Expected<std::string>& body, StreamSink<Event>& sink, Parser parse)
{
    StreamEnd end;
    const auto failure = performRequest(
        target, body, sink.cancellation(),
        [&](std::string text) {
            end.failed = true;
            sink.yield(Event::error(std::move(text)));
        },
        [&](const std::optional<std::string>& eventName, std::string_view data) {
            for (auto& event : parse(eventName, data, end))
                sink.yield(std::move(event));
        });
    if (failure) {
        sink.fail(*failure);
        return;
    }
    if (!end.stopped && !end.failed && !sink.isCancelled())
        sink.yield(Event::error(std::string(kCutStreamText)));
}

// The request as bytes. Text that is not UTF-8 cannot be sent as JSON; it is
// an error of this request, reported on the stream, never a thrown exception
// on the producer thread.
Expected<std::string> serialised(const WireJson& body)
{
    auto text = kiv::json::checkedDump(body);
    if (!text)
        return fail("the request holds text that is not valid UTF-8; send the message as UTF-8 text");
    return text;
}

void writeSystem(WireJson& body, const std::optional<std::string>& system)
{
    if (system && !system->empty())
        body["system"] = *system;
}

WireJson bodyStart(const std::string& model)
{
    WireJson body = WireJson::object();
    body["model"] = model;
    body["max_tokens"] = AnthropicClient::kMaxTokens;
    body["stream"] = true;
    return body;
}

Expected<std::string> plainRequestBody(const std::string& model, const std::optional<std::string>& system, const std::vector<AnthropicMessage>& messages)
{
    WireJson body = bodyStart(model);
    writeSystem(body, system);
    WireJson list = WireJson::array();
    for (const auto& message : messages)
        list.push_back(encodeJson(message));
    body["messages"] = std::move(list);
    return serialised(body);
}

Expected<std::string> toolRequestBody(const std::string& model, const std::optional<std::string>& system,
    const std::vector<AnthropicBlockMessage>& messages, const std::vector<AnthropicTool>& tools, const AnthropicToolChoice& choice)
{
    WireJson body = bodyStart(model);
    writeSystem(body, system);
    WireJson list = WireJson::array();
    for (const auto& message : messages)
        list.push_back(KIV_TRY(encodeJson(message)));
    body["messages"] = std::move(list);
    if (tools.empty())
        return serialised(body);
    WireJson toolList = WireJson::array();
    for (const auto& tool : tools)
        toolList.push_back(KIV_TRY(encodeJson(tool)));
    body["tools"] = std::move(toolList);
    if (choice.kind == AnthropicToolChoice::Kind::any)
        body["tool_choice"] = WireJson { { "type", "any" } };
    if (choice.kind == AnthropicToolChoice::Kind::tool)
        body["tool_choice"] = WireJson { { "type", "tool" }, { "name", choice.name } };
    return serialised(body);
}

} // namespace

AnthropicClient::AnthropicClient(std::string apiKey, std::shared_ptr<const http::HttpClient> session, AnthropicClientOptions options)
    : m_apiKey(std::move(apiKey))
    , m_session(std::move(session))
    , m_options(std::move(options))
{
}

Expected<std::unique_ptr<AnthropicClient>> AnthropicClient::create(
    std::string apiKey, std::shared_ptr<const http::HttpClient> session, AnthropicClientOptions options)
{
    if (!isHttpsUrl(options.endpoint))
        return fail(fmt::format("AnthropicClient: the Messages endpoint must be an https URL (got {})", http::displayUrl(options.endpoint)));
    if (!session)
        return fail("AnthropicClient: an HTTP client is required");
    return std::unique_ptr<AnthropicClient>(new AnthropicClient(std::move(apiKey), std::move(session), std::move(options)));
}

AsyncStream<AnthropicStreamEvent> AnthropicClient::stream(
    std::string model, std::optional<std::string> system, std::vector<AnthropicMessage> messages) const
{
    RequestTarget target { m_apiKey, m_options.endpoint, m_options.caFile, m_session, m_options.keyPlace };
    return AsyncStream<AnthropicStreamEvent>([target = std::move(target), model = std::move(model), system = std::move(system),
                                                 messages = std::move(messages)](StreamSink<AnthropicStreamEvent>& sink) {
        const Expected<std::string> body = plainRequestBody(model, system, messages);
        runStream<AnthropicStreamEvent>(target, body, sink, parsePlain);
    });
}

AsyncStream<AnthropicToolStreamEvent> AnthropicClient::streamWithTools(std::string model, std::optional<std::string> system,
    std::vector<AnthropicBlockMessage> messages, std::vector<AnthropicTool> tools, AnthropicToolChoice toolChoice) const
{
    RequestTarget target { m_apiKey, m_options.endpoint, m_options.caFile, m_session, m_options.keyPlace };
    return AsyncStream<AnthropicToolStreamEvent>(
        [target = std::move(target), model = std::move(model), system = std::move(system), messages = std::move(messages),
            tools = std::move(tools), toolChoice = std::move(toolChoice)](StreamSink<AnthropicToolStreamEvent>& sink) {
            const auto body = toolRequestBody(model, system, messages, tools, toolChoice);
            runStream<AnthropicToolStreamEvent>(target, body, sink, parseTool);
        });
}

} // namespace kiv::brain
