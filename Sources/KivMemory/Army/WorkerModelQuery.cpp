/*
 * Sends one generate or chat request to the local Ollama server and returns the model's text, or
 * nothing. generate and chat first settle which model to ask through m_choice, then askLocalServer
 * posts the body and turns the result into a LocalOutcome, and afterLocal decides from that
 * outcome whether the prompt goes on to the bridge. askBridge is the last stop and holds the
 * prompt back in local-only mode. Calls share the fetch session, the shutdown token and the outage
 * record kept under the base URL.
 */
#include "KivMemory/Army/WorkerModelQuery.h"

#include "KivBase/ServerOutage.h"
#include "KivLLM/LLMBridgeRegistry.h"

#include <fmt/format.h>

namespace kiv::memory {

namespace {

// The fields are filled by position, so their order must follow ModelCallLimits: 5,242,880 bytes,
// then 30 s idle, then 40 s in total.
constexpr ModelCallLimits kArmyLimits { WorkerModelQuery::kMaxReplyBytes, WorkerModelQuery::kIdleTimeout, WorkerModelQuery::kAbsoluteTimeout };

std::string generateBody(const GenerateRequest& request)
{
    // With "stream" off the server sends one JSON object, which is what generateAnswer parses as a
    // whole; a streamed reply would be many objects and fail there.
    json::Value body {
        { "model", request.model },
        { "prompt", request.prompt },
        { "stream", false },
        { "options", request.options },
    };
    // Optional fields are left out when unset rather than sent as null, so the server's own
    // defaults apply.
    if (request.keepAlive)
        body["keep_alive"] = *request.keepAlive;
    if (request.format)
        body["format"] = *request.format;
    return json::dump(body);
}

std::string chatBody(const ChatRequest& request)
{
    // Unlike generateBody this sends neither "format" nor "keep_alive"; ChatRequest has no fields
    // for them.
    return json::dump(json::Value {
        { "model", request.model },
        { "messages", request.messages },
        { "stream", false },
        { "options", request.options },
    });
}

// Folds a missing field and an empty one into the same nothing, which askLocalServer reports as
// answeredEmpty.
std::optional<std::string> nonEmpty(const std::string* text)
{
    if (!text || text->empty())
        return std::nullopt;
    // Returns a copy because the pointer looks into the parsed JSON, which is gone once the
    // calling function returns.
    return *text;
}

std::optional<std::string> generateAnswer(std::string_view reply)
{
    auto parsed = json::parse(reply);
    // The object check comes before the lookup: a reply such as "[]" is valid JSON but has no
    // fields to search.
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return nonEmpty(json::findString(*parsed, "response"));
}

std::optional<std::string> chatAnswer(std::string_view reply)
{
    auto parsed = json::parse(reply);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    // The text sits one level deeper than in a generate reply: {"message": {"content": "Hi"}}
    // gives "Hi", and a reply without "message" gives nothing.
    const auto* message = json::find(*parsed, "message");
    return message ? nonEmpty(json::findString(*message, "content")) : std::nullopt;
}

// What the server did, in the words a person reads; the transport's own
// sentence stays a debug line.
std::string serverAnswerInWords(const net::FetchError& error)
{
    switch (error.kind()) {
    case net::FetchError::Kind::nonSuccess:
        return fmt::format("the model server answered HTTP {}", error.statusCode());
    case net::FetchError::Kind::absoluteTimeout:
        // The seconds are printed without decimals, so 40.0 reads as "40 s".
        return fmt::format("the model server took longer than {:.0f} s", error.seconds());
    case net::FetchError::Kind::bodyExceedsCap:
    case net::FetchError::Kind::bodyExceedsCapMidStream:
        return fmt::format("the model server's reply passed {} bytes", error.cap());
    case net::FetchError::Kind::malformedJSON:
        return "the model server's reply was not JSON";
    // askLocalServer returns on an invalid URL before it asks for these words, so in practice the
    // closing sentence stands for the underlying kind.
    case net::FetchError::Kind::invalidURL:
    case net::FetchError::Kind::underlying:
        break;
    }
    return "the model server broke off its reply";
}

} // namespace

// The log sink is copied twice, not moved, because both m_log and m_choice need it; the other
// options are used once and can be moved.
WorkerModelQuery::WorkerModelQuery(Options options)
    : m_baseURL(std::move(options.ollamaBaseURL))
    , m_bridge(options.bridge)
    , m_localOnlyMode(std::move(options.localOnlyMode))
    , m_shutdown(std::move(options.shutdown))
    , m_log(options.log)
    , m_choice({ .installed = std::move(options.installedModels), .isEmbeddingModel = std::move(options.isEmbeddingModel), .log = options.log })
{
}

bool WorkerModelQuery::serverAway() const
{
    // Reads the same record that askLocalServer updates, so the base URL passed here must be
    // spelled exactly as it is there.
    return base::ServerOutage::isAway(m_baseURL);
}

// Also the opening of two longer lines in afterLocal, which add the cause in brackets.
std::string WorkerModelQuery::noBackendLine()
{
    return "distillation skipped: no LLM backend available";
}

std::string WorkerModelQuery::routedLine()
{
    return "answered through the model bridge: the local model server gave no usable answer";
}

std::optional<std::string> WorkerModelQuery::queryOllama(std::string_view model, std::string_view prompt,
    const std::optional<std::string>& format, BridgeFallback fallback) const
{
    // Only the model, prompt and format come from the caller; temperature, token counts,
    // keep-alive time and limits are the class's constants.
    GenerateRequest request {
        .model = std::string(model),
        .prompt = std::string(prompt),
        .format = format,
        .options = { { "temperature", kTemperature }, { "num_predict", kMaxPredictedTokens }, { "num_ctx", kContextTokens } },
        .keepAlive = std::string(kKeepAlive),
        .limits = kArmyLimits,
    };
    return generate(request, { std::string(kArmyTag) }, fallback);
}

std::optional<std::string> WorkerModelQuery::generate(const GenerateRequest& request, const ModelCaller& caller, BridgeFallback fallback) const
{
    // The JSON instruction goes only into the bridge's copy of the prompt, since the local server
    // is told through "format". An unset format compares unequal to "json" and adds nothing.
    std::string bridgePrompt = request.prompt;
    if (request.format == "json")
        bridgePrompt += kJSONInstruction;
    // Nothing here means that the server lists no chat model, so no request is sent and the call
    // goes straight to the fallback decision.
    auto model = m_choice.modelFor(request.model);
    if (!model)
        return afterLocal({ LocalOutcome::noChatModel }, std::move(bridgePrompt), caller, fallback);
    // The request is copied so that the caller's own keeps the model it named; only the model name
    // may differ in what is sent.
    auto asked = request;
    asked.model = std::move(*model);
    auto local = askLocalServer(m_baseURL + "/api/generate", generateBody(asked), request.limits, caller, generateAnswer);
    return afterLocal(std::move(local), std::move(bridgePrompt), caller, fallback);
}

std::optional<std::string> WorkerModelQuery::chat(const ChatRequest& request, const ModelCaller& caller, BridgeFallback fallback) const
{
    auto model = m_choice.modelFor(request.model);
    // The bridge gets the caller's separate bridgePrompt, as it takes one text and not a list of
    // messages.
    if (!model)
        return afterLocal({ LocalOutcome::noChatModel }, request.bridgePrompt, caller, fallback);
    auto asked = request;
    asked.model = std::move(*model);
    auto local = askLocalServer(m_baseURL + "/api/chat", chatBody(asked), request.limits, caller, chatAnswer);
    return afterLocal(std::move(local), request.bridgePrompt, caller, fallback);
}

std::optional<std::string> WorkerModelQuery::afterLocal(LocalReply local, std::string bridgePrompt, const ModelCaller& caller,
    BridgeFallback fallback) const
{
    if (local.outcome == LocalOutcome::answered)
        return std::move(local.text);
    // A base URL that is no URL is a setting to fix, not an outage to route around.
    if (local.outcome == LocalOutcome::invalidURL || local.outcome == LocalOutcome::endedByQuit || fallback == BridgeFallback::notAllowed)
        return std::nullopt;
    // A server that answered is no missing backend: the line says what it
    // answered. An empty answer is nothing a person can mend, so it stays
    // out of the log a person reads; a server that is down is theirs to start.
    if (local.outcome == LocalOutcome::serverAway)
        return askBridge(std::move(bridgePrompt), caller.tag, { ArmyLogLevel::debug, noBackendLine() + " (the local model server does not answer)" });
    // The missing model gets only a debug line here, because the model choice has already told the
    // user which one to pull.
    if (local.outcome == LocalOutcome::noChatModel)
        return askBridge(std::move(bridgePrompt), caller.tag, { ArmyLogLevel::debug, noBackendLine() + " (the model server has no chat model)" });
    if (local.outcome == LocalOutcome::answeredEmpty)
        return askBridge(std::move(bridgePrompt), caller.tag,
            { ArmyLogLevel::debug,
                "distillation skipped: the local model server answered, but with no text, and no other model backend is set up" });
    // What remains is noAnswer, the one outcome whose LocalReply carries a text. An HTTP 500 gives
    // "the pass was skipped: the model server answered HTTP 500, and no other model backend is set
    // up".
    return askBridge(
        std::move(bridgePrompt), caller.tag, { ArmyLogLevel::warn, "the pass was skipped: " + local.text + ", and no other model backend is set up" });
}

WorkerModelQuery::LocalReply WorkerModelQuery::askLocalServer(const std::string& url, const std::string& body,
    const ModelCallLimits& limits, const ModelCaller& caller, std::optional<std::string> (*answerOf)(std::string_view)) const
{
    // The token lets a quit end the request while it waits; such an end comes back as an error and
    // is sorted out below.
    auto reply = net::safefetch::data(url, "POST", body, { { "Content-Type", "application/json" } }, std::nullopt, limits.maxReplyBytes,
        limits.idleTimeout, limits.absoluteTimeout, m_session, m_shutdown);
    if (!reply) {
        if (reply.error().kind() == net::FetchError::Kind::invalidURL)
            return { LocalOutcome::invalidURL };
        // Must come before the outage check, or a request cut off by the quit could be recorded as
        // a server that is away.
        if (m_shutdown && m_shutdown->isCancelled()) {
            m_log.write(ArmyLogLevel::debug, caller.tag, "pass ended by the quit");
            return { LocalOutcome::endedByQuit };
        }
        // The transport's own sentence is for debugging; a server nothing
        // answers for is the program's one outage, told once by whoever
        // meets it first.
        if (!caller.requestFailurePrefix.empty())
            m_log.write(ArmyLogLevel::debug, caller.subsystem, caller.requestFailurePrefix + reply.error().description());
        // Only a server that nothing answers for goes into the shared outage record; a timeout or
        // an HTTP error shows that something is there and becomes noAnswer.
        if (reply.error().nothingAnswers()) {
            base::ServerOutage::write(base::ServerOutage::away(m_baseURL, "the memory's background work", "nothing answers"));
            return { LocalOutcome::serverAway };
        }
        m_log.write(ArmyLogLevel::debug, caller.tag, "the model server's reply: " + reply.error().description());
        return { LocalOutcome::noAnswer, serverAnswerInWords(reply.error()) };
    }
    // Any successful fetch ends a recorded outage, even if the reply then holds no usable text.
    if (auto back = base::ServerOutage::answered(m_baseURL, "the memory's background work"))
        base::ServerOutage::write(*back);
    // The function pointer is the only difference between the two endpoints here: generateAnswer
    // or chatAnswer picks the text out of the reply.
    auto answer = answerOf(*reply);
    if (!answer)
        return { LocalOutcome::answeredEmpty };
    return { LocalOutcome::answered, std::move(*answer) };
}

std::optional<std::string> WorkerModelQuery::askBridge(std::string prompt, std::string_view tag, const SkipLine& skipLine) const
{
    // Availability is checked before local-only mode, so the "withheld" line appears only when a
    // bridge could have taken the prompt.
    if (!m_bridge || !m_bridge->isAvailable()) {
        m_log.write(skipLine.level, tag, skipLine.text);
        return std::nullopt;
    }
    // The bridge's handler may reach a cloud service: worker prompts hold the
    // user's memories and stay on this machine in local-only mode.
    if (m_localOnlyMode && m_localOnlyMode()) {
        m_log.info(tag, "bridge fallback withheld: local-only mode is on");
        return std::nullopt;
    }
    auto answer = m_bridge->tryBridge("", prompt);
    // A bridge that gives no answer ends like a missing one, with the cause of the local failure
    // in the log.
    if (!answer) {
        m_log.write(skipLine.level, tag, skipLine.text);
        return std::nullopt;
    }
    m_log.info(tag, routedLine());
    return answer;
}

} // namespace kiv::memory
