/*
 * Drives a chat with an Ollama model that may call tools, one model call per hop. Each hop sends
 * the whole message list, appends the reply and one tool message per answered call, and goes round
 * again until a reply has no calls, the model call fails, a stop is requested or the hop limit is
 * reached. All state of a run lives in one object on the stack, while the traffic counters are
 * shared between runs and guarded by a mutex. Progress and errors reach the caller through
 * handlers, and the usage gathered so far is returned on every way out.
 */
#include "KivBrain/Tools/OllamaToolLoop.h"

#include "KivBase/Uuid.h"
#include "KivBrain/BrainConfig.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBrain/Tools/TurnStopScope.h"
#include "KivBrain/Tools/ToolDispatcher.h"
#include "KivText/LogText.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <span>
#include <utility>

namespace kiv::brain {

namespace {

// A failed call's cause is a sentence, not a document.
constexpr std::size_t maxLoggedCauseBytes = 400;

using MonotonicClock = std::chrono::steady_clock;
using ChatResult = OllamaManager::ChatResult;
using ToolCall = OllamaManager::ToolCall;

// Embedding models cannot chat, and the LLaVA family rejects tool requests.
constexpr std::string_view toolFreeModelMarkers[] = {
    "embed", "embedding", "nomic-embed", "qwen3-embedding", "bge-", "mxbai-embed", "llava", "bakllava",
};

// Enough of a random id to tell the log lines of overlapping runs apart.
constexpr std::size_t runTagLength = 8;
constexpr std::string_view idleTrafficText = "idle";

// Measured on the steady clock, which does not jump when the system time is changed.
std::int64_t millisecondsSince(MonotonicClock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::now() - start).count();
}

// Every enter is matched by a leave, whatever happens during the model call.
class TrafficTicket {
public:
    explicit TrafficTicket(OllamaTraffic& traffic)
        : m_traffic(traffic)
    {
        m_traffic.enter(OllamaTraffic::chatKind);
    }
    ~TrafficTicket() { m_traffic.leave(OllamaTraffic::chatKind); }
    // A copy would leave a second time for a single enter and so drop another run's count.
    TrafficTicket(const TrafficTicket&) = delete;
    TrafficTicket& operator=(const TrafficTicket&) = delete;

private:
    OllamaTraffic& m_traffic;
};

// The model reads back its own call's arguments as a JSON object, the only
// shape the server takes back: an empty text stands for no arguments, and
// arguments that are no object for an empty one, beside the refusal that
// names what was sent.
nlohmann::json echoedArguments(const std::string& argsJSON)
{
    // With exceptions turned off, text that does not parse gives a discarded value, which is no
    // object either. So an empty text, broken JSON and `[1]` all come out as `{}`, while `{"a":1}`
    // comes back as it is.
    nlohmann::json parsed = nlohmann::json::parse(argsJSON.empty() ? std::string_view("{}") : std::string_view(argsJSON), nullptr, false);
    if (!parsed.is_object())
        return nlohmann::json::object();
    return parsed;
}

// The reply as the next hop reads it: the calls past the cap are answered by
// one refusal, so only the first of them is kept beside those that ran.
nlohmann::json assistantMessage(const ChatResult& reply)
{
    nlohmann::json calls = nlohmann::json::array();
    // Must agree with `runToolCalls`, which answers the calls up to the cap and then one more.
    // With a cap of 4, a reply of 7 calls keeps 5: four answered one by one and the fifth carrying
    // the refusal for the last three. The minimum also keeps `first` within the span.
    const auto kept = std::min(reply.toolCalls.size(), toolloop::maxCallsPerReply + 1);
    for (const ToolCall& call : std::span(reply.toolCalls).first(kept)) {
        calls.push_back({
            { "id", call.id },
            { "type", "function" },
            { "function", { { "name", call.name }, { "arguments", echoedArguments(call.argsJSON) } } },
        });
    }
    return { { "role", "assistant" }, { "content", reply.text }, { "tool_calls", std::move(calls) } };
}

// The id ties the result to the call in the assistant message before it, so it must be the id the
// model gave.
nlohmann::json toolMessage(const std::string& callID, const std::string& content)
{
    return { { "role", "tool" }, { "tool_call_id", callID }, { "content", content } };
}

// The state of one run; nothing outlives it.
class LoopRun {
public:
    // The loop and the handlers are kept by reference and must outlive this object; the messages
    // are its own, since they grow with every hop.
    LoopRun(const OllamaToolLoop& loop, const BrainToolLoopHandlers& handlers, std::stop_token stop,
        const std::vector<AnthropicTool>& tools, std::vector<nlohmann::json> messages)
        : m_loop(loop)
        , m_handlers(handlers)
        , m_stop(std::move(stop))
        , m_log(loop.log)
        , m_traffic(loop.traffic)
        , m_messages(std::move(messages))
        , m_tag(Uuid::random().text().substr(0, runTagLength))
    {
        // Definitions and names are filled from the same list, so what the model is shown and what
        // `runToolCalls` lets through cannot drift apart.
        for (const AnthropicTool& tool : tools) {
            m_toolDefinitions.push_back(OllamaManager::openAIToolDef(tool));
            m_offered.insert(tool.name);
        }
    }

    // Token counts and text add up over all hops, so text written beside tool calls in an early
    // hop is part of the final `assistantText`.
    BrainToolLoopUsage run(const std::string& model, const std::optional<std::string>& systemPrompt,
        std::optional<std::int64_t> maxTokens)
    {
        for (int hop = 0; hop < m_loop.maxHops; ++hop) {
            if (m_stop.stop_requested())
                return m_usage;
            const ChatResult reply = callModel(hop, model, systemPrompt, maxTokens);
            m_usage.inputTokens += reply.inputTokens;
            m_usage.outputTokens += reply.outputTokens;
            m_usage.assistantText += reply.text;
            // Checked before the failure and the empty reply, because a call cut short by the stop
            // may look like either and should not be reported as an error. What the hop did
            // produce is already counted.
            if (m_stop.stop_requested())
                return m_usage;
            if (reply.failure) {
                toolloop::notify(m_handlers.onError, *reply.failure);
                return m_usage;
            }
            // A reply without calls ends the run. With text it is the answer; without text there
            // is nothing to show, so an error is raised instead.
            if (reply.toolCalls.empty()) {
                if (reply.text.empty())
                    toolloop::notify(m_handlers.onError, emptyReplyError());
                return m_usage;
            }
            // The assistant message has to go in before the tool messages that answer its calls.
            m_messages.push_back(assistantMessage(reply));
            runToolCalls(hop, reply.toolCalls);
            // The calls of the last hop still run, but no further model call reads their results.
            // With `maxHops` of 3, a reply in hop 2 that asks for tools has them run, and then the
            // error is reported.
            if (hop == m_loop.maxHops - 1) {
                toolloop::notify(m_handlers.onError, "ollama tool loop hit maxHops=" + std::to_string(m_loop.maxHops));
                return m_usage;
            }
        }
        // Reached only when `maxHops` is zero or less, since otherwise the last hop returns inside
        // the loop.
        return m_usage;
    }

private:
    // The client folds a refused connection into an empty reply; a server
    // that stopped since the turn began is named as such, not as a parse failure.
    std::string emptyReplyError() const
    {
        if (!m_loop.manager.isRunning())
            return OllamaManager::unreachableMessage(m_loop.manager.baseURL());
        return std::string(OllamaToolLoop::emptyResponseError);
    }

    std::string prefix(int hop) const { return "[OllamaToolLoop:" + m_tag + "] hop=" + std::to_string(hop); }

    ChatResult callModel(int hop, const std::string& model, const std::optional<std::string>& systemPrompt,
        std::optional<std::int64_t> maxTokens)
    {
        const MonotonicClock::time_point start = MonotonicClock::now();
        // Taken before this hop enters, so it shows the calls of other runs.
        const std::string trafficText = OllamaTraffic::text(m_traffic.counts());
        m_log.emitDebug([&] {
            return prefix(hop) + " → /api/chat model=" + model + " msgs=" + std::to_string(m_messages.size()) + " tools="
                + std::to_string(m_toolDefinitions.size()) + " traffic=" + trafficText;
        });
        ChatResult reply;
        {
            // The inner block ends the ticket as soon as the model has answered, so the time spent
            // running tools does not count as chat traffic.
            TrafficTicket ticket(m_traffic);
            // The hop's text reaches the handlers while the model writes it.
            OllamaManager::ChatCallOptions call {
                .onText = [this](std::string_view piece) { toolloop::notify(m_handlers.onText, std::string(piece)); },
                .stop = m_stop,
            };
            // The full history is sent every time, including the results appended by the hop
            // before.
            reply = m_loop.manager.chatWithTools(model, m_messages, systemPrompt, m_toolDefinitions, maxTokens, call);
        }
        const std::int64_t wall = millisecondsSince(start);
        // The time the server does not account for itself. A wall time of 1200 ms with 900 ms
        // reported gives 300 ms of wait; a reply that reports no duration counts wholly as wait,
        // and the lower bound keeps rounding from giving a negative number.
        const std::int64_t wait = std::max<std::int64_t>(wall - reply.totalDurationMs, 0);
        m_log.emitDebug([&] {
            return prefix(hop) + " ← wall=" + std::to_string(wall) + "ms wait=" + std::to_string(wait) + "ms load=" + std::to_string(reply.loadDurationMs)
                + "ms prompt-eval=" + std::to_string(reply.promptEvalDurationMs) + "ms gen=" + std::to_string(reply.evalDurationMs)
                + "ms text=" + std::to_string(text::characterCount(reply.text)) + "b toolCalls=" + std::to_string(reply.toolCalls.size())
                + " in=" + std::to_string(reply.inputTokens) + " out=" + std::to_string(reply.outputTokens);
        });
        return reply;
    }

    // Calls run in the order the model gave them, one at a time. Each gets one tool message,
    // whether it ran or was refused, unless a stop cuts the round short.
    void runToolCalls(int hop, const std::vector<ToolCall>& calls)
    {
        const auto taken = std::min(calls.size(), toolloop::maxCallsPerReply);
        for (const ToolCall& call : std::span(calls).first(taken)) {
            // The calls left over stay unanswered, which does no harm: the stop check at the top
            // of the next hop returns before the messages would be sent again.
            if (m_stop.stop_requested())
                return;
            // Comes before the duplicate count, so a call that is not offered gets the same
            // explanation each time and is never counted.
            if (!m_offered.contains(call.name)) {
                refuseNotOffered(hop, call);
                continue;
            }
            // Compares the raw argument text, so `{"a":1}` and `{"a": 1}` count as different
            // calls.
            const std::string signature = call.name + "|" + call.argsJSON;
            // A new signature starts at zero, so the first call sees 0 and runs, and the second
            // sees 1 and is refused. The counts last for the whole run, and the call is counted
            // before it runs, so an identical retry in a later hop is refused even if the first
            // attempt failed.
            const int prior = m_callCounts[signature]++;
            if (prior > 0) {
                refuseDuplicate(call);
                continue;
            }
            dispatch(hop, call);
        }
        // `calls[taken]` exists because there are more calls than were taken; it is the one extra
        // call that `assistantMessage` kept.
        if (calls.size() > taken && !m_stop.stop_requested())
            refuseTooMany(hop, calls[taken], calls.size() - taken);
    }

    // One message under the first refused call's id speaks for the whole rest. The later ones were
    // left out of the assistant message, so answering them singly would refer to ids the model is
    // not shown.
    void refuseTooMany(int hop, const ToolCall& firstRefused, std::size_t refused)
    {
        const std::string result = toolloop::tooManyCallsResult(refused);
        m_log.emit(Severity::warn, prefix(hop) + " refused " + std::to_string(refused) + " tool calls past the " + std::to_string(toolloop::maxCallsPerReply)
                + " one reply may run");
        toolloop::notify(m_handlers.onToolFinish, toolloop::shownToolName(firstRefused.name), true, result);
        m_messages.push_back(toolMessage(firstRefused.id, result));
    }

    // Only the tools offered this run may run: the model, or web text it
    // read, must not reach tools the turn's intent filter held back.
    void refuseNotOffered(int hop, const ToolCall& call)
    {
        // A tool that cannot run here is never offered; its refusal says what it misses.
        const std::string result = m_loop.dispatcher.withheldReason(call.name).value_or(toolloop::notOfferedResult(call.name));
        // The name is whatever the model wrote, so it is escaped before it enters the log. It is
        // not added to `toolNamesCalled`, which holds only names that were offered.
        m_log.emit(Severity::warn, prefix(hop) + " tool=" + text::escapedForLog(toolloop::shownToolName(call.name)) + " refused: not offered this run");
        toolloop::notify(m_handlers.onToolFinish, toolloop::shownToolName(call.name), true, result);
        m_messages.push_back(toolMessage(call.id, result));
    }

    // The finish handler is told without a start before it, as with the other refusals, so
    // handlers cannot count on the two coming in pairs. The model reads the refusal as the result
    // of its call.
    void refuseDuplicate(const ToolCall& call)
    {
        const std::string result = toolloop::duplicateCallResult(call.name, toolloop::DuplicateNoteScope::plain);
        m_usage.toolNamesCalled.insert(call.name);
        toolloop::notify(m_handlers.onToolFinish, call.name, true, result);
        m_messages.push_back(toolMessage(call.id, result));
    }

    void dispatch(int hop, const ToolCall& call)
    {
        toolloop::notify(m_handlers.onToolStart, call.name);
        const MonotonicClock::time_point start = MonotonicClock::now();
        // The lambda is called on the spot so that the stop scope covers the tool alone and has
        // ended before the handlers run.
        const DispatchResult result = [&] {
            TurnStopScope turnStop(m_stop);
            return toolloop::dispatchCall(m_loop.dispatcher, call.name, call.argsJSON);
        }();
        const double elapsedSeconds = std::chrono::duration<double>(MonotonicClock::now() - start).count();
        const auto toolLine = [&] {
            return prefix(hop) + " tool=" + call.name + " elapsed=" + fmt::format("{:.1f}s", elapsedSeconds) + " result="
                + std::to_string(text::characterCount(result.text)) + "b error=" + (result.isError ? "true" : "false");
        };
        // A failed call is told in its turn's one line, with the tool's own
        // sentence; this trace is for debugging, as a call that did its job.
        m_log.emitDebug([&] {
            auto line = toolLine();
            // A cause is looked for only when the call failed. It is cut to the byte limit and
            // escaped, since it is text from the tool.
            if (auto cause = result.isError ? reportedFailureCause(result.text) : std::nullopt)
                line += " cause=" + text::escapedForLog(text::boundedForLog(*cause, maxLoggedCauseBytes));
            return line;
        });
        m_usage.toolNamesCalled.insert(call.name);
        toolloop::notify(m_handlers.onToolFinish, call.name, result.isError, result.text);
        // The model gets the result text alone; the error flag goes to the finish handler and the
        // log, so a failure has to be clear from the text itself.
        m_messages.push_back(toolMessage(call.id, result.text));
    }

    const OllamaToolLoop& m_loop;
    const BrainToolLoopHandlers& m_handlers;
    const std::stop_token m_stop;
    BrainLog& m_log;
    OllamaTraffic& m_traffic;
    // The conversation as the next hop sends it; it only ever grows during the run.
    std::vector<nlohmann::json> m_messages;
    std::vector<nlohmann::json> m_toolDefinitions;
    // The names this run may call, set once in the constructor and not changed afterwards.
    std::set<std::string, std::less<>> m_offered;
    const std::string m_tag;
    // Keyed by tool name and raw argument text, and kept across hops.
    std::map<std::string, int> m_callCounts;
    BrainToolLoopUsage m_usage;
};

} // namespace

// Returns a copy made under the lock, so the caller can format it while other runs go on entering
// and leaving.
OllamaTraffic::Counts OllamaTraffic::counts() const
{
    std::lock_guard lock(m_mutex);
    return m_counts;
}

// A kind seen for the first time is inserted at zero and then raised to one; an existing count is
// left as it is by the insert and only raised.
void OllamaTraffic::enter(std::string_view kind)
{
    std::lock_guard lock(m_mutex);
    auto [entry, inserted] = m_counts.try_emplace(std::string(kind), 0);
    ++entry->second;
}

// The last leave removes the entry instead of storing a zero, because `text` takes an empty map to
// mean idle: 2 becomes 1, and 1 disappears. A leave for a kind that has no entry is ignored, so a
// count never goes below zero.
void OllamaTraffic::leave(std::string_view kind)
{
    std::lock_guard lock(m_mutex);
    auto entry = m_counts.find(kind);
    if (entry == m_counts.end())
        return;
    if (entry->second <= 1) {
        m_counts.erase(entry);
        return;
    }
    --entry->second;
}

std::string OllamaTraffic::text(const Counts& counts)
{
    if (counts.empty())
        return std::string(idleTrafficText);
    std::vector<std::string> entries;
    for (const auto& [kind, count] : counts)
        entries.push_back(kind + "=" + std::to_string(count));
    // Sorted so that the same counts always read the same, whatever order the map yields: counts
    // of 1 for b and 2 for a give `a=2,b=1`.
    std::sort(entries.begin(), entries.end());
    std::string joined;
    for (const std::string& entry : entries)
        joined += (joined.empty() ? "" : ",") + entry;
    return joined;
}

// The run finishes before this returns, so the references to the loop and the handlers that
// `LoopRun` keeps stay valid throughout.
BrainToolLoopUsage OllamaToolLoop::run(const std::string& model, const std::optional<std::string>& systemPrompt,
    std::vector<nlohmann::json> messages, const std::vector<AnthropicTool>& tools, const BrainToolLoopHandlers& handlers,
    std::optional<std::int64_t> maxTokens, std::stop_token stop) const
{
    LoopRun loopRun(*this, handlers, std::move(stop), tools, std::move(messages));
    return loopRun.run(model, systemPrompt, maxTokens);
}

// A marker counts anywhere in the name and in any letter case, so `LLaVA:7b` and
// `nomic-embed-text` are both turned down. A model that matches no marker is taken to support
// tools, so a new family that does not must be added to the list.
bool OllamaToolLoop::modelSupportsTools(std::string_view model)
{
    const std::string lower = text::lowercased(model);
    return std::none_of(std::begin(toolFreeModelMarkers), std::end(toolFreeModelMarkers),
        [&](std::string_view marker) { return lower.find(marker) != std::string::npos; });
}

} // namespace kiv::brain
