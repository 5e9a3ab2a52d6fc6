/*
 * Talks to the local Ollama server: lists its models, labels them, keeps one chat model loaded and
 * streams chats. streamChat builds the request and packs it with all it needs into a
 * ChatStreamJob; runChatStream later posts it, and ChatReplyReader cuts the answer into JSON lines
 * and yields their text. setActiveModel unloads the old model and warms the new one, with a
 * generation number telling a finished warm-up whether it is still wanted. The model cache and the
 * active model are guarded by one mutex, which is released before a request starts, since the
 * helpers called on the way take it again.
 */
#include "KivBrain/Models/OllamaManager.h"
#include "KivBrain/Models/EmbeddingModelNames.h"

#include "KivBase/ServerOutage.h"

#include "KivBase/Environment.h"
#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBrain/BrainFiles.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Models/OllamaFailure.h"
#include "KivBrain/Models/OllamaWire.h"
#include "KivBrain/Models/TextMessages.h"
#include "KivText/Text.h"
#include "KivHttp/NdjsonSplitter.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <regex>

namespace kiv::brain {

namespace {

using MonotonicClock = std::chrono::steady_clock;

constexpr std::chrono::seconds kUnloadTimeout { 5 };
constexpr std::chrono::seconds kUnloadAbsoluteTimeout { 30 };
constexpr std::int64_t kDefaultChatIdleSeconds = 240;
constexpr std::int64_t kMinChatIdleSeconds = 30;
constexpr std::int64_t kMaxChatIdleSeconds = 1800;
constexpr double kChatAbsoluteExtraSeconds = 30;
constexpr std::chrono::seconds kStreamChatIdleTimeout { 180 };
constexpr std::chrono::hours kStreamChatAbsoluteTimeout { 2 };
constexpr double kFlagshipBillions = 30;
constexpr double kStandardBillions = 10;
constexpr std::string_view kEmptyStreamFileName = "ollama-empty-stream.json";

// Looked for anywhere in the lowercased name; "bge-" and "minilm" catch families whose names need
// not contain "embed".
constexpr std::array<std::string_view, 6> kEmbeddingMarkers { "embed", "nomic-embed", "qwen3-embedding", "bge-", "mxbai-embed", "minilm" };
constexpr std::array kThinkingMarkers { "gemma4", "gpt-oss", "deepseek-r1", "qwen3" };

struct FamilyLabel {
    std::string_view marker;
    std::string_view label;
};
// The first row whose marker occurs in the name wins, so the order decides for a name that holds
// two markers.
constexpr std::array<FamilyLabel, 8> kFamilyLabels { {
    { "qwen", "Qwen" },
    { "llama", "Llama" },
    { "gemma", "Gemma" },
    { "mistral", "Mistral" },
    { "phi", "Phi" },
    { "deepseek", "DeepSeek" },
    { "mixtral", "Mixtral" },
    { "gpt-oss", "GPT-OSS" },
} };

// A value of another type, such as a string or a fraction, counts as not set, so the callers fall
// back to their defaults.
std::optional<std::int64_t> storedInteger(const defaults::UserDefaults& settings, std::string_view key)
{
    const auto value = settings.objectForKey(key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    // Capped before the cast: an unsigned value above INT64_MAX would turn negative and be clamped
    // to the callers' minimum instead of their maximum.
    if (value->is_number_unsigned())
        return static_cast<std::int64_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), INT64_MAX));
    return value->get<std::int64_t>();
}

StreamStats statsFromFinalFrame(const nlohmann::json& frame)
{
    // The values are given by position, so their order must follow the fields of StreamStats. A
    // missing count becomes 0, and the division drops the rest: 1,999,999 nanoseconds give 1
    // millisecond.
    return StreamStats {
        kiv::json::integerIfPresent(frame, "prompt_eval_count").value_or(0),
        kiv::json::integerIfPresent(frame, "prompt_eval_duration").value_or(0) / ollamawire::kNanosecondsPerMillisecond,
        kiv::json::integerIfPresent(frame, "eval_count").value_or(0),
        kiv::json::integerIfPresent(frame, "eval_duration").value_or(0) / ollamawire::kNanosecondsPerMillisecond,
        kiv::json::integerIfPresent(frame, "total_duration").value_or(0) / ollamawire::kNanosecondsPerMillisecond,
    };
}

std::string joinedKeys(const nlohmann::json& object)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return fmt::format("{}", fmt::join(keys, ","));
}

// Everything a streamed chat needs, copied so the stream outlives nothing.
struct ChatStreamJob {
    std::string baseURL;
    std::string model;
    std::string url;
    std::string body;
    std::shared_ptr<const net::FetchSession> session;
    // Not owned, unlike the session and the presence, which the job keeps alive through its shared
    // pointers.
    BrainLog* log;
    std::string diagnosticsPath;
    StreamStatsCallback onStats;
    std::shared_ptr<OllamaPresence> presence;
};

// Reads the reply lines of a streamed chat and yields its pieces.
class ChatReplyReader {
public:
    // Keeps references to the job and the sink, so both must outlive it. The calls go in order:
    // feed for each chunk, finishLines once the body ended cleanly, then the questions about error
    // and final frame, and finish last.
    ChatReplyReader(const ChatStreamJob& job, StreamSink<std::string>& sink)
        : m_job(job)
        , m_sink(sink)
    {
    }

    // False once the final frame arrived or the reader has gone.
    bool feed(std::string_view chunk)
    {
        // A chunk may end in the middle of a line; the splitter holds the rest until a later chunk
        // or finishLines completes it. Cancellation is looked at before each line, so one chunk
        // with many lines does not go on yielding to a reader that has gone.
        for (const auto& line : m_lines.feed(chunk)) {
            if (m_sink.isCancelled())
                return false;
            if (take(line))
                return false;
        }
        return !m_sink.isCancelled();
    }

    bool sawFinalFrame() const { return m_finalFrame.has_value(); }
    const std::optional<std::string>& streamError() const { return m_streamError; }
    const std::optional<std::string>& strayLine() const { return m_strayLine; }

    // The last line, when the body ended without its line break.
    void finishLines()
    {
        // The result can be dropped because take records what it met in the members, which
        // runChatStream asks about afterwards.
        if (auto last = m_lines.finish(); last && !m_sink.isCancelled())
            (void)take(*last);
    }

    void finish()
    {
        if (!m_finalFrame)
            return;
        // Reasoning is shown only as a last resort: when no content came at all, the gathered
        // thinking becomes the reply. With neither of them the stream stays empty and is reported.
        // The statistics follow in each case.
        if (!m_emittedContent && !m_reasoning.empty())
            m_sink.yield(std::move(m_reasoning));
        else if (!m_emittedContent && m_reasoning.empty())
            reportEmptyStream();
        if (m_job.onStats)
            m_job.onStats(statsFromFinalFrame(m_finalFrame->frame));
    }

private:
    struct FinalFrame {
        nlohmann::json frame;
        std::string text;
    };

    // True when the line is the final frame or an error that ends the reply.
    bool take(const std::string& line)
    {
        if (text::trimmed(line, text::kSpacesAndTabs).empty())
            return false;
        nlohmann::json frame = nlohmann::json::parse(line, nullptr, false);
        // A line that is no frame (a proxy's page) after the reply began cuts
        // it: what follows is no part of it.
        if (frame.is_discarded() || !frame.is_object()) {
            // Before the first JSON object such a line is skipped and reading goes on; if nothing
            // better follows, the missing final frame is what gets reported.
            if (!m_sawFrame)
                return false;
            m_strayLine = line;
            return true;
        }
        m_sawFrame = true;
        // Has to come before the look at the message: an error frame without one would be passed
        // over below and the server's reason lost.
        if (auto error = ollamafailure::errorOfFrame(frame)) {
            m_streamError = std::move(error);
            return true;
        }
        // A frame without a message object is passed over even if it says it is done, so a stored
        // final frame is sure to hold one. reportEmptyStream relies on that when it reads the
        // message's keys.
        const auto message = frame.find("message");
        if (message == frame.end() || !message->is_object())
            return false;
        // Yielded before the done flag is read, so text carried by the final frame itself is not
        // lost.
        if (auto content = kiv::json::stringIfPresent(*message, "content"); content && !content->empty()) {
            m_sink.yield(std::move(*content));
            m_emittedContent = true;
        }
        if (auto thinking = kiv::json::stringIfPresent(*message, "thinking"))
            m_reasoning += *thinking;
        if (!kiv::json::booleanIfPresent(frame, "done").value_or(false))
            return false;
        // The move comes last because the message iterator points into the frame. The raw line is
        // kept beside it for the diagnostic file.
        m_finalFrame = FinalFrame { std::move(frame), line };
        return true;
    }

    void reportEmptyStream()
    {
        const nlohmann::json& frame = m_finalFrame->frame;
        // With no tokens generated an empty reply is no surprise. Only tokens that were counted
        // but brought neither content nor thinking are worth a warning and a kept frame.
        const std::int64_t evalCount = kiv::json::integerIfPresent(frame, "eval_count").value_or(0);
        if (evalCount <= 0)
            return;
        m_job.log->emit(Severity::warn,
            fmt::format("[OllamaManager] empty stream but eval={}tok — message keys={} — raw frame in {}", evalCount,
                joinedKeys(frame.at("message")), m_job.diagnosticsPath));
        // The frame is only a diagnostic aid; failing to keep it changes nothing.
        if (base::createDirectories(base::parentDirectory(m_job.diagnosticsPath), kPrivateFolderMode))
            (void)base::writeFileAtomically(m_job.diagnosticsPath, m_finalFrame->text, kPrivateFileMode);
    }

    const ChatStreamJob& m_job;
    StreamSink<std::string>& m_sink;
    http::NdjsonSplitter m_lines;
    bool m_emittedContent { false };
    std::string m_reasoning;
    std::optional<FinalFrame> m_finalFrame;
    std::optional<std::string> m_streamError;
    std::optional<std::string> m_strayLine;
    bool m_sawFrame { false };
};

// Sends the request and then sorts out how it ended, in a fixed order: reader gone, not Ollama, no
// answer, refused, error line, cut off, complete. The order matters because a later check takes
// the earlier ones as settled; each failing branch returns, so the sink is failed at most once.
void runChatStream(const ChatStreamJob& job, StreamSink<std::string>& sink)
{
    http::HttpRequest request;
    request.method = "POST";
    request.url = job.url;
    request.headers.add("Content-Type", "application/json");
    request.body = job.body;

    http::RequestOptions options;
    options.idleTimeout = kStreamChatIdleTimeout;
    options.absoluteTimeout = kStreamChatAbsoluteTimeout;
    options.caFile = job.session->caFile;
    // Lets a reader that leaves end the request even while the server is silent, when no chunk
    // arrives to make the callback return false.
    options.cancellation = sink.cancellation();

    // Stays 0 until the response head arrives, which is how a server that did not answer is told
    // from one that broke off later.
    int status = 0;
    std::string errorBody;
    std::optional<std::string> notOllama;
    ChatReplyReader reader(job, sink);
    const auto head = job.session->client.streamReadingRefusals(
        request, options,
        [&](std::string_view chunk) {
            job.presence->noteChatBytes();
            if (status == 200)
                return reader.feed(chunk);
            // The appended part is never longer than the room, so the size cannot pass the limit
            // and the subtraction cannot wrap. With 10 bytes of room, a chunk of 50 adds 10 and
            // the false result ends the transfer.
            const std::size_t room = ollamawire::kErrorBodyMaxBytes - errorBody.size();
            errorBody.append(chunk.substr(0, room));
            return errorBody.size() < ollamawire::kErrorBodyMaxBytes;
        },
        [&](const http::ResponseHead& responseHead) {
            status = responseHead.status;
            // Asked only for a 200. Any other status is explained from its body by fromStatus,
            // whoever sent it.
            if (status == 200)
                notOllama = http::notAnAPIAnswer(responseHead.headers);
            return !notOllama;
        });
    // Comes first because a cancelled request may also look like a transport failure, and a reader
    // that left on purpose is neither logged nor answered.
    if (sink.isCancelled())
        return;
    if (notOllama) {
        // A page or another program in Ollama's place: named, never shown.
        job.presence->noteNotOllama(*notOllama);
        sink.fail(Error { notOllamaSentence(job.baseURL, *notOllama) });
        return;
    }
    if (!head && status == 0) {
        // No answer at all: the caller names the unreachable server itself.
        job.log->emit(Severity::error, fmt::format("[OllamaManager] streamChat failed model={} error={}", job.model, head.error().message));
        return;
    }
    // The transport result is not consulted here: once a refusal's status is known it is reported
    // with as much of the body as came, even if the connection broke during it.
    if (status != 200) {
        job.log->emit(Severity::error,
            fmt::format("[OllamaManager] streamChat non-200 model={} status={} body={}", job.model, status,
                text::isValidUtf8(errorBody) ? errorBody : std::string()));
        sink.fail(Error { ollamafailure::fromStatus(status, errorBody, job.model) });
        return;
    }
    // Only after a clean end. A line left over from a broken connection is probably half a JSON
    // object, which take would record as a stray line and so hide the real cause.
    if (head)
        reader.finishLines();
    if (const auto& error = reader.streamError()) {
        job.log->emit(Severity::error, fmt::format("[OllamaManager] streamChat error line model={} error={}", job.model, *error));
        sink.fail(Error { ollamafailure::fromStreamError(*error, job.model) });
        return;
    }
    // A connection that fails after the final frame is no failure, since the whole reply has been
    // delivered by then.
    if (!reader.sawFinalFrame()) {
        // This wording is for the log: the transport's message if there is one, replaced by the
        // stray line where one ended the reply. The person gets one of the cutStream sentences
        // below instead.
        std::optional<std::string> cause = head ? std::nullopt : std::optional(head.error().message);
        if (const auto& stray = reader.strayLine())
            cause = ollamafailure::notAChatReply(*stray);
        job.log->emit(Severity::error,
            fmt::format("[OllamaManager] streamChat failed model={} error={}", job.model, cause.value_or("the stream ended before its final frame")));
        if (const auto& stray = reader.strayLine())
            sink.fail(Error { ollamafailure::cutStream(ollamafailure::notAChatReply(*stray)) });
        else
            sink.fail(Error { ollamafailure::cutStream(head ? ollamafailure::CutStream::endedByServer
                    : job.presence->isRunning()            ? ollamafailure::CutStream::connectionBroke
                                                           : ollamafailure::CutStream::serverGone) });
        return;
    }
    reader.finish();
}

} // namespace

// The presence is built from m_baseURL and m_options, which works because the class declares both
// before it; members are initialised in the order of declaration, not in that of this list.
OllamaManager::OllamaManager(std::string baseURL, OllamaManagerOptions options)
    : m_baseURL(std::move(baseURL))
    , m_options(std::move(options))
    , m_presence(std::make_shared<OllamaPresence>(m_baseURL,
          OllamaPresence::Options { .session = m_options.session, .log = m_options.log, .immunePublisher = m_options.immunePublisher,
              .onServerUp = m_options.onServerUp }))
{
    assert(m_options.log && m_options.capabilities);
    base::ServerOutage::describe(m_baseURL, serverDescription(m_baseURL));
}

base::ServerDescription OllamaManager::serverDescription(std::string_view baseURL)
{
    return { "Ollama", fmt::format("the model server at {}", ollamaHostOf(baseURL)),
        "local chat, embeddings, memory extraction and reflection wait for it",
        "start it with `ollama serve` (or `systemctl start ollama` where it is installed as a service)",
        "local chat, embeddings, memory extraction and reflection run on it again" };
}

BrainLog& OllamaManager::log() const
{
    return *m_options.log;
}

std::string OllamaManager::unreachableMessage(std::string_view baseURL)
{
    return fmt::format("The local model server (Ollama) at {} cannot be reached. {}", ollamaHostOf(baseURL), ollamafailure::kStartServerFix);
}

// A failed listing leaves the cache and its time as they were, so models() can go on giving the
// last known names.
std::vector<std::string> OllamaManager::fetchModels()
{
    auto listed = m_presence->listModels();
    if (!listed)
        return {};
    std::vector<std::string> names = std::move(*listed);
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        // The first successful listing is no change, as there is nothing to compare it with.
        changed = m_hasFetchedModels && m_cachedModels != names;
        m_cachedModels = names;
        m_lastModelsFetch = MonotonicClock::now();
        m_hasFetchedModels = true;
    }
    // Called after the lock is released, so the callback may itself ask for models(); with the
    // mutex held that would deadlock.
    if (changed && m_options.onModelsChanged)
        m_options.onModelsChanged();
    return names;
}

std::vector<std::string> OllamaManager::models()
{
    {
        std::lock_guard lock(m_mutex);
        // An empty list is not served from the cache, so a server without models is asked again at
        // each call.
        if (!m_cachedModels.empty() && m_hasFetchedModels && MonotonicClock::now() - m_lastModelsFetch <= kModelsTTL)
            return m_cachedModels;
    }
    // The result is not used: after a failed fetch the cached names, though past their time, are
    // returned rather than nothing.
    fetchModels();
    std::lock_guard lock(m_mutex);
    return m_cachedModels;
}

std::vector<nlohmann::json> OllamaManager::availableModelsPayload()
{
    // Checked first because models() may still give cached names after the server has gone, and
    // those could not be used for a chat.
    if (!isRunning())
        return {};
    std::vector<nlohmann::json> payload;
    for (const auto& name : models()) {
        if (isEmbeddingModel(name))
            continue;
        payload.push_back(nlohmann::json { { "id", name }, { "name", displayName(name) }, { "tier", tierHint(name) } });
    }
    return payload;
}

bool isEmbeddingModelName(std::string_view model)
{
    auto lower = text::asciiLowercased(model);
    return std::any_of(kEmbeddingMarkers.begin(), kEmbeddingMarkers.end(), [&](std::string_view marker) { return lower.find(marker) != std::string::npos; });
}

bool OllamaManager::isEmbeddingModel(std::string_view model)
{
    return isEmbeddingModelName(model);
}

// Splits at the first colon and joins the family label with the uppercased tag: "qwen3:8b" gives
// "Qwen 8B", while "llama3:latest" gives "Llama" because that tag tells nothing. A base of no
// known family keeps its own words, capitalised.
std::string OllamaManager::displayName(std::string_view model)
{
    std::vector<std::string_view> pieces;
    const auto colon = model.find(':');
    if (colon == std::string_view::npos) {
        pieces.push_back(model);
    } else {
        pieces.push_back(model.substr(0, colon));
        pieces.push_back(model.substr(colon + 1));
    }
    // Without the empty pieces "phi:" has no tag, and ":8b" has 8b as its base.
    std::erase_if(pieces, [](std::string_view piece) { return piece.empty(); });
    const std::string_view base = pieces.empty() ? model : pieces.front();
    const std::optional<std::string_view> tag = pieces.size() >= 2 ? std::optional(pieces[1]) : std::nullopt;

    const std::string lowerBase = text::lowercased(base);
    const auto family = std::find_if(kFamilyLabels.begin(), kFamilyLabels.end(),
        [&](const FamilyLabel& row) { return lowerBase.find(row.marker) != std::string::npos; });
    const std::string label = family != kFamilyLabels.end() ? std::string(family->label) : text::capitalizedWords(base);
    if (tag && text::lowercased(*tag) != "latest")
        return label + " " + text::uppercased(*tag);
    return label;
}

// Reads the size from a tag that begins with a number followed by b: ":8b" is fast, ":14b"
// standard and ":70b" flagship. The limits belong to the upper tier, so 10 is standard and 30
// flagship. A tag such as "latest" or "e4b" has no number right after the colon and gives
// standard.
std::string OllamaManager::tierHint(std::string_view model)
{
    static const std::regex sizePattern(R"(:(\d+)(?:\.\d+)?b)");
    const std::string lower = text::lowercased(model);
    std::smatch match;
    if (!std::regex_search(lower, match, sizePattern))
        return "standard";
    const std::string matched = match.str(0).substr(1);
    const auto runEnd = matched.find_first_not_of("0123456789.");
    const std::string run = matched.substr(0, runEnd);
    double billions = 0;
    // Unlike std::stod, from_chars neither throws nor depends on the locale, so the point in "1.5"
    // is read the same everywhere.
    const auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), billions);
    if (error != std::errc() || end != run.data() + run.size())
        return "fast";
    if (billions >= kFlagshipBillions)
        return "flagship";
    if (billions < kStandardBillions)
        return "fast";
    return "standard";
}

bool OllamaManager::supportsThinking(std::string_view model)
{
    const std::string lower = text::lowercased(model);
    return std::any_of(kThinkingMarkers.begin(), kThinkingMarkers.end(),
        [&](std::string_view marker) { return lower.find(marker) != std::string::npos; });
}

std::optional<std::string> OllamaManager::activeModel() const
{
    std::lock_guard lock(m_mutex);
    return m_activeModel;
}

bool OllamaManager::isWarming(std::string_view model) const
{
    std::lock_guard lock(m_mutex);
    // setActiveModel stores names trimmed, so the asked name is trimmed the same way before the
    // comparison.
    return m_warmingModel && *m_warmingModel == text::trimmed(model, text::kSpacesAndTabs);
}

bool OllamaManager::isLoaded(std::string_view requested) const
{
    const auto model = text::trimmed(requested, text::kSpacesAndTabs);
    std::lock_guard lock(m_mutex);
    // The active model is set before its load begins, so being active is not enough; it must no
    // longer be warming either.
    return m_activeModel && *m_activeModel == model && !(m_warmingModel && *m_warmingModel == model);
}

std::string OllamaManager::keepAliveFor(std::string_view model) const
{
    std::lock_guard lock(m_mutex);
    // A model that is not pinned gets "0", which has Ollama drop it right after the answer instead
    // of leaving it in memory beside the pinned one.
    return m_activeModel && *m_activeModel == model ? std::string(kActiveKeepAlive) : std::string(kUnloadKeepAlive);
}

void OllamaManager::setActiveModel(std::string_view requested, const std::shared_ptr<http::CancellationToken>& cancellation)
{
    const std::string model(text::trimmed(requested, text::kSpacesAndTabs));
    if (model.empty())
        return;
    std::optional<std::string> previous;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        // A second call for the same model returns at once, even while the first is still waiting
        // for the load.
        if (m_activeModel == model)
            return;
        previous = m_activeModel;
        // Active name, warming name and generation change under one lock, so isLoaded cannot see
        // the new model as active before it is marked as warming.
        m_activeModel = model;
        m_warmingModel = model;
        generation = ++m_generation;
    }
    // Sent before the warm-up, so the server can free the old model's memory before it has to load
    // the new one. The lock is not held here, nor during prewarm, which takes it through
    // keepAliveFor.
    if (previous && !previous->empty())
        unloadModel(*previous);
    log().emit(Severity::debug, fmt::format("[Ollama] prewarming {} — awaiting cold load (gen={})", model, generation));
    prewarm(model, cancellation);

    std::uint64_t current = 0;
    {
        std::lock_guard lock(m_mutex);
        current = m_generation;
        // If a call for A has generation 1 and a call for B raises it to 2 during A's load, A
        // finds 2 and leaves the mark alone, for it now belongs to B.
        if (current == generation && m_warmingModel == model)
            m_warmingModel.reset();
    }
    if (current == generation) {
        log().emit(Severity::debug, fmt::format("[Ollama] active model switched to {}", model));
        return;
    }
    log().emit(Severity::info,
        fmt::format("[Ollama] prewarm of {} completed but stale (gen={}, current={}) — discarding", model, generation, current));
}

void OllamaManager::unloadModel(const std::string& model)
{
    const std::string generateUrl = url("/api/generate");
    if (!isUsableOllamaUrl(generateUrl))
        return;
    http::HttpRequest request;
    request.method = "POST";
    request.url = generateUrl;
    request.headers.add("Content-Type", "application/json");
    // A generate request without a prompt and with keep_alive 0 asks Ollama to unload the model.
    request.body = nlohmann::json { { "model", model }, { "keep_alive", 0 } }.dump();
    http::RequestOptions options;
    // setActiveModel waits for this request, so the short limits keep a silent server from holding
    // up the switch for long.
    options.connectTimeout = kUnloadTimeout;
    options.idleTimeout = kUnloadTimeout;
    options.absoluteTimeout = kUnloadAbsoluteTimeout;
    options.caFile = m_options.session->caFile;
    // The server's answer says nothing we act on.
    (void)m_options.session->client.sendReadingRefusals(request, options);
    log().emit(Severity::debug, fmt::format("[Ollama] unload signal sent for {}", model));
}

// Loads the model into the server's memory by asking it one short question;
// the same non-streamed request a plain chat without tools sends.
void OllamaManager::prewarm(const std::string& model, const std::shared_ptr<http::CancellationToken>& cancellation)
{
    const std::string chatUrl = url("/api/chat");
    if (!isUsableOllamaUrl(chatUrl))
        return;
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["model"] = model;
    body["messages"] = nlohmann::ordered_json::array({ { { "role", "user" }, { "content", "ok" } } });
    body["stream"] = false;
    // Looked up at this moment: if another call has pinned a different model meanwhile, this one
    // gets "0" and does not stay loaded.
    body["keep_alive"] = keepAliveFor(model);
    // The same context size as in the later chats, because Ollama loads a model anew when num_ctx
    // differs and the warm-up would be wasted.
    body["options"] = chatOptions(std::nullopt);
    // A non-streamed answer sends nothing until the model is loaded and has replied, so the idle
    // limit has to cover the whole cold load.
    const ChatTimeouts timeouts = toolChatTimeouts(m_options.settings);
    (void)net::safefetch::dataAllowingNonSuccess(chatUrl, "POST", body.dump(), { { "Content-Type", "application/json" } },
        std::nullopt, ollamawire::kChatMaxBytes, timeouts.idleSeconds, timeouts.absoluteSeconds, *m_options.session, cancellation);
}

std::int64_t OllamaManager::replyInteger(const nlohmann::json& reply, std::string_view key)
{
    return kiv::json::integerIfPresent(reply, key).value_or(0);
}

OllamaManager::ChatTimeouts OllamaManager::toolChatTimeouts(const defaults::UserDefaults& settings)
{
    // Unset gives 240 seconds idle and 270 in all; a stored 10 is raised to 30, which makes 60 in
    // all. The absolute limit thus stays above the idle one.
    const std::int64_t idle = std::clamp(
        storedInteger(settings, "kiv.ollama.chatIdleTimeoutSec").value_or(kDefaultChatIdleSeconds), kMinChatIdleSeconds, kMaxChatIdleSeconds);
    return ChatTimeouts { static_cast<double>(idle), static_cast<double>(idle) + kChatAbsoluteExtraSeconds };
}

nlohmann::json OllamaManager::chatOptions(std::optional<std::int64_t> maxTokens, const defaults::UserDefaults& settings)
{
    const std::int64_t requested = storedInteger(settings, "kiv.ollama.numCtx").value_or(kDefaultNumCtx);
    nlohmann::json options = nlohmann::json::object();
    // A stored 100000 becomes 32768 and a stored 0 becomes 2048, so a setting cannot ask for a
    // context outside the bounds.
    options["num_ctx"] = std::clamp(requested, kMinNumCtx, kMaxNumCtx);
    // Zero or a negative number counts as no limit given, and the server's own default for the
    // reply's length applies.
    if (maxTokens && *maxTokens > 0)
        options["num_predict"] = *maxTokens;
    return options;
}

// Prepares everything here and leaves the request to the stream's function. An unusable address or
// a body that cannot be serialised gives an empty stream instead of an error.
AsyncStream<std::string> OllamaManager::streamChat(std::string model, const std::vector<nlohmann::json>& messages,
    const std::optional<std::string>& systemPrompt, std::optional<std::int64_t> maxTokens, StreamStatsCallback onStats)
{
    const std::string chatUrl = url("/api/chat");
    if (!isUsableOllamaUrl(chatUrl))
        return AsyncStream<std::string>::empty();

    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    if (systemPrompt && !systemPrompt->empty())
        list.push_back({ { "role", "system" }, { "content", *systemPrompt } });
    for (const auto& message : textMessages(messages))
        list.push_back({ { "role", message.role }, { "content", message.content } });
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["model"] = model;
    body["messages"] = std::move(list);
    body["stream"] = true;
    // Fixed when the chat is asked for; a model switch after this point does not change what the
    // request says.
    body["keep_alive"] = keepAliveFor(model);
    body["options"] = chatOptions(maxTokens);
    // Sent only for the listed families, since Ollama refuses the option for a model that cannot
    // think.
    if (supportsThinking(model))
        body["think"] = true;

    auto serialised = kiv::json::checkedDump(body);
    if (!serialised)
        return AsyncStream<std::string>::empty(); // text that is not UTF-8 cannot be sent; no reply

    const std::string directory = m_options.diagnosticsDirectory.empty() ? base::kivDataDirectory() : m_options.diagnosticsDirectory;
    // Filled by position in the order of the fields. The model name is moved away here, so the
    // body, which needs it, has to be finished before.
    ChatStreamJob job {
        m_baseURL,
        std::move(model),
        chatUrl,
        std::move(*serialised),
        m_options.session,
        &log(),
        directory + "/" + std::string(kEmptyStreamFileName),
        std::move(onStats),
        m_presence,
    };
    // Captures the job and not the manager, so a stream may go on after the manager is destroyed,
    // as long as the log still exists.
    return AsyncStream<std::string>([job = std::move(job)](StreamSink<std::string>& sink) { runChatStream(job, sink); });
}

} // namespace kiv::brain
