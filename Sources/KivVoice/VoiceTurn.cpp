/*
 * Sends one user text to the gateway and speaks the streamed reply sentence by sentence.
 * routeToGateway starts a reader thread that splits the HTTP stream into lines and posts events to
 * the main queue, where onStreamEvent passes them on. Complete sentences reach the speech queue
 * while the stream still runs. After the stream ends, waitForSilence polls until speech stops and
 * finishTurn brings the state back to idle. Queued events hold their turn weakly, and a cancelled
 * turn ignores those that still arrive.
 */
#include "KivVoice/VoiceTurn.h"

#include "KivBase/KIVLog.h"
#include "KivBase/Json.h"
#include "KivHttp/CancellationToken.h"
#include "KivHttp/HttpClient.h"
#include "KivHttp/LineSplitter.h"
#include "KivText/Text.h"
#include "KivVoice/TTSManager.h"
#include "KivVoice/VoiceEngine.h"

#include <fmt/format.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace kiv::voice {

namespace {

constexpr std::string_view kDataPrefix = "data: ";
constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";

bool isWhiteSpace(char c) { return kWhiteSpace.find(c) != std::string_view::npos; }

} // namespace

std::optional<SentenceEnd> findSentenceEnd(std::string_view text, std::size_t from)
{
    // The bound is written as i + 1 < size so that an empty text cannot wrap around and text[i +
    // 1] stays in range. In "Wait... ok" the first two dots are followed by dots and skipped; the
    // third gives markEnd 7 and runEnd 8.
    for (std::size_t i = from; i + 1 < text.size(); ++i) {
        if ((text[i] != '.' && text[i] != '!' && text[i] != '?') || !isWhiteSpace(text[i + 1]))
            continue;
        auto end = i + 1;
        while (end < text.size() && isWhiteSpace(text[end]))
            ++end;
        return SentenceEnd { .markEnd = i + 1, .runEnd = end };
    }
    return std::nullopt;
}

std::optional<std::string> takeSentence(std::string& buffer)
{
    auto end = findSentenceEnd(buffer);
    if (!end)
        return std::nullopt;
    auto sentence = buffer.substr(0, end->markEnd);
    // Erasing to runEnd rather than markEnd keeps the gap out of the next sentence: "Hi. There"
    // yields "Hi." and leaves "There".
    buffer.erase(0, end->runEnd);
    return sentence;
}

// What the reader thread can report. A token carries its text and a transportError its message;
// the other two come with an empty value.
enum class VoiceEngine::StreamEvent {
    token,
    end,
    httpError,
    transportError,
};

// One gateway turn. The reader thread only reads the stream and posts its
// events; everything else happens on the main thread.
struct VoiceEngine::Turn {
    // Shared with the request options, so cancel() on the main thread reaches the transfer running
    // on the reader thread.
    std::shared_ptr<http::CancellationToken> cancellation { http::CancellationToken::create() };
    bool cancelled { false };
    bool streamEnded { false };
    std::string reply;
    std::string buffer;
    bool started { false };
    std::int64_t waitCount { 0 };
    ScheduledCall wait;
    // Written by the reader as its last step and read by reapTurns on the main thread, hence
    // atomic; the plain fields belong to the main thread.
    std::atomic<bool> readerDone { false };
    // Must stay the last member: it is destroyed first, and its destructor joins the thread while
    // readerDone, which the thread writes through a pointer, still exists.
    std::jthread reader;

    void cancel()
    {
        cancelled = true;
        cancellation->cancel();
        wait.cancel();
    }
};

namespace {

// What one "data: " line means to the turn: a text piece, the end, or nothing.
struct LineMeaning {
    bool ends { false };
    std::optional<std::string> piece {};
};

// Both the literal "[DONE]" and an event of type "done" end the reply. Other lines, unparsable
// JSON and unknown event types give an empty meaning and are skipped, so one odd line does not
// break the turn.
LineMeaning meaningOf(std::string_view line)
{
    if (!line.starts_with(kDataPrefix))
        return {};
    auto payload = line.substr(kDataPrefix.size());
    if (payload == "[DONE]")
        return { .ends = true, .piece = std::nullopt };
    auto event = json::parse(payload);
    if (!event || !event->is_object())
        return {};
    auto type = json::stringIfPresent(*event, "type");
    if (type == "done")
        return { .ends = true, .piece = std::nullopt };
    if (type == "token")
        return { .ends = false, .piece = json::stringIfPresent(*event, "text") };
    return {};
}

} // namespace

void VoiceEngine::cancelStreamTask()
{
    if (!m_streamTask)
        return;
    m_streamTask->cancel();
    // Dropping the last reference here would join the reader and block the main thread until the
    // transfer gives up. The list keeps the turn until its reader reports that it is done.
    m_endedTurns.push_back(m_streamTask);
    reapTurns();
}

void VoiceEngine::reapTurns()
{
    // Joining a reader that has set readerDone is brief, since storing the flag is the last
    // statement it runs.
    std::erase_if(m_endedTurns, [](const std::shared_ptr<Turn>& turn) { return turn->readerDone.load(); });
}

void VoiceEngine::routeToGateway(const std::string& text)
{
    auto access = m_gateway ? m_gateway() : GatewayAccess {};
    if (!access.baseURL.starts_with("http://") && !access.baseURL.starts_with("https://")) {
        transition(VoiceState::idle, "invalid URL");
        return;
    }
    // The desktop's own client tag, which with its token lets dictation take the line.
    nlohmann::json body { { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", text } } }) }, { "stream", true },
        { "agentId", m_activeAgentID }, { "client", "desktop" } };
    auto encoded = json::checkedDump(body);
    if (!encoded) {
        transition(VoiceState::idle, "encode failed");
        return;
    }
    http::HttpRequest request { .method = "POST", .url = access.baseURL + "/v1/chat/stream", .headers = {}, .body = std::move(*encoded) };
    request.headers.set("Content-Type", "application/json");
    request.headers.set("x-kiv-agent-id", m_activeAgentID);
    if (access.token)
        request.headers.set("Authorization", "Bearer " + *access.token);
    http::RequestOptions options;
    options.connectTimeout = kGatewayTimeout;
    options.idleTimeout = kGatewayTimeout;

    auto turn = std::make_shared<Turn>();
    options.cancellation = turn->cancellation;
    m_streamTask = turn;
    // The previous turn has just lost its place in m_streamTask, so erasing it from the ended list
    // can now release it.
    reapTurns();
    // The reader gets only a weak reference: a strong one would let the turn own a thread that
    // owns the turn. Locking happens on the main thread, so the reader never ends up destroying,
    // and joining, itself. The alive check comes before any use of the engine.
    auto post = [this, &mainQueue = m_mainQueue, alive = std::weak_ptr<int>(m_alive), weak = std::weak_ptr<Turn>(turn)](StreamEvent event, std::string value) {
        mainQueue.post([this, alive, weak, event, value = std::move(value)] {
            auto held = weak.lock();
            if (alive.lock() && held)
                onStreamEvent(held, event, value);
        });
    };
    turn->reader = std::jthread([&http = m_http, request = std::move(request), options, post = std::move(post), done = &turn->readerDone] {
        http::LineSplitter splitter;
        std::size_t received = 0;
        bool ended = false;
        auto handleLine = [&](std::string_view line) {
            // Once the end is posted, later lines are ignored, so a turn gets at most one end
            // event.
            if (ended)
                return;
            auto meaning = meaningOf(line);
            if (meaning.ends) {
                ended = true;
                post(StreamEvent::end, {});
            } else if (meaning.piece) {
                post(StreamEvent::token, std::move(*meaning.piece));
            }
        };
        int status = 0;
        auto result = http.streamReadingRefusals(
            request, options,
            [&](std::string_view chunk) {
                received += chunk.size();
                // The count covers raw stream bytes, framing included. The chunk that crosses the
                // limit is dropped whole, and the made-up end marker takes the same path as a real
                // one.
                if (received > kMaxReplyBytes) {
                    base::KIVLog::warn("reply stream over 1 MiB — ending the turn with what came so far", kLogSubsystem);
                    handleLine("data: [DONE]");
                    return false;
                }
                for (const auto& line : splitter.feed(chunk))
                    handleLine(line);
                return !ended;
            },
            [&](const http::ResponseHead& head) {
                status = head.status;
                return status == 200;
            });
        if (!result) {
            // A cancelled transfer is not reported, because the main thread asked for it.
            if (result.error().kind != http::HttpErrorKind::cancelled)
                post(StreamEvent::transportError, result.error().message);
        } else if (status != 200) {
            post(StreamEvent::httpError, {});
        } else {
            // The stream may close without a final line break, so the splitter's remainder is
            // handled before the end is forced. If an end was already seen, both calls do nothing.
            if (auto last = splitter.finish())
                handleLine(*last);
            handleLine("data: [DONE]");
        }
        done->store(true);
    });
}

} // namespace kiv::voice

namespace kiv::voice {

void VoiceEngine::onStreamEvent(const std::shared_ptr<Turn>& turn, StreamEvent event, const std::string& value)
{
    // Events posted before a cancel can still be waiting in the main queue, so the check is made
    // on delivery.
    if (turn->cancelled || turn->streamEnded)
        return;
    switch (event) {
    case StreamEvent::token:
        onTurnToken(*turn, value);
        return;
    case StreamEvent::end:
        turn->streamEnded = true;
        endTurnStream(turn);
        return;
    case StreamEvent::httpError:
        turn->streamEnded = true;
        transition(VoiceState::idle, "HTTP error");
        return;
    case StreamEvent::transportError:
        turn->streamEnded = true;
        base::KIVLog::error("Voice gateway error: " + value, kLogSubsystem);
        transition(VoiceState::idle, "error");
        return;
    }
}

void VoiceEngine::onTurnToken(Turn& turn, const std::string& piece)
{
    turn.reply += piece;
    setLastAssistantResponse(turn.reply);
    // Muted text still counts towards the reply but never enters the buffer, so unmuting later
    // does not read out what was missed.
    if (m_ui.isMuted)
        return;
    turn.buffer += piece;
    // One piece can complete several sentences: "A. B. C" queues "A." and "B." and leaves "C" for
    // later text.
    while (auto sentence = takeSentence(turn.buffer)) {
        if (!turn.started) {
            if (m_ui.state != VoiceState::thinking) {
                turn.started = true;
                return;
            }
            transition(VoiceState::speaking, "first sentence ready");
        }
        m_tts.queueSentence(*sentence);
        turn.started = true;
    }
}

void VoiceEngine::endTurnStream(const std::shared_ptr<Turn>& turn)
{
    // A reply usually ends in a mark with no white space after it, which takeSentence leaves in
    // the buffer; that remainder is spoken here.
    if (!m_ui.isMuted && !text::trimmedWhitespace(turn->buffer).empty()) {
        if (!turn->started) {
            if (m_ui.state != VoiceState::thinking)
                return;
            transition(VoiceState::speaking, "response ready");
        }
        m_tts.queueSentence(turn->buffer);
    }
    m_tts.finishQueue();
    if (turn->reply.empty()) {
        transition(VoiceState::idle, "empty response");
        return;
    }
    base::KIVLog::info(fmt::format("got response ({} chars), state={}, muted={}", text::characterCount(turn->reply),
                           voiceStateName(m_ui.state), m_ui.isMuted ? "true" : "false"),
        kLogSubsystem);
    if (m_ui.isMuted) {
        transition(VoiceState::idle, "muted — skipped TTS");
        return;
    }
    waitForSilence(turn);
}

void VoiceEngine::waitForSilence(const std::shared_ptr<Turn>& turn)
{
    // Polls through the scheduler instead of blocking, so the main thread keeps serving other
    // events. The wait count bounds the polling in case speech never reports its end.
    if ((m_tts.isSpeaking() || m_tts.isProcessingQueue()) && !turn->cancelled && turn->waitCount < kSpeechWaitLimit) {
        turn->wait = m_scheduler.schedule(kSpeechWaitPoll, [this, weak = std::weak_ptr<Turn>(turn)] {
            if (auto held = weak.lock()) {
                ++held->waitCount;
                waitForSilence(held);
            }
        });
        return;
    }
    finishTurn(turn);
}

void VoiceEngine::finishTurn(const std::shared_ptr<Turn>& turn)
{
    if (turn->waitCount >= kSpeechWaitLimit) {
        base::KIVLog::warn("TTS timeout after 60s — forcing stop", kLogSubsystem);
        m_tts.stop();
    } else {
        base::KIVLog::info(fmt::format("TTS finished speaking ({}ms)", turn->waitCount * kSpeechWaitPoll.count()), kLogSubsystem);
    }
    // A cancelled turn must not set idle, since the state may already belong to whatever replaced
    // it.
    if (!turn->cancelled)
        transition(VoiceState::idle, "speech complete");
}

} // namespace kiv::voice
