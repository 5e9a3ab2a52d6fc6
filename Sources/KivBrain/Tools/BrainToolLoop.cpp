#include "KivBrain/Tools/BrainToolLoop.h"

#include "KivBrain/Tools/TurnStopScope.h"
#include "KivImmune/ImmuneSite.h"
#include "KivText/Text.h"

#include <cstdint>
#include <map>
#include <utility>
#include <variant>

namespace kiv::brain {

namespace {

constexpr std::string_view toolUseStopReason = "tool_use";
constexpr std::string_view emptyArgumentsObject = "{}";
constexpr std::string_view maxHopsMessagePrefix = "tool loop hit maxHops=";
constexpr std::string_view streamErrorKind = "tool_loop_error";

template <typename... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <typename... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

struct PendingToolUse {
    std::string id;
    std::string name;
    std::string partialJSON;
};

struct HopState {
    std::string text;
    // Keyed by content-block index, so the calls come out in the model's order.
    std::map<std::int64_t, PendingToolUse> pending;
    std::int64_t inputTokens { 0 };
    std::int64_t outputTokens { 0 };
    std::optional<std::string> stopReason;
    bool failed { false };
};

std::string argumentsOrEmptyObject(std::string_view argumentsJSON)
{
    std::string_view trimmed = text::trimmed(argumentsJSON, text::kASCIIWhitespace);
    return std::string(trimmed.empty() ? emptyArgumentsObject : trimmed);
}

// The call's input as the next hop reads it back: the API takes only an
// object there, so arguments that are no object are read back as an empty
// one, beside the refusal that names what was sent.
std::string echoedInput(std::string_view argumentsJSON)
{
    auto arguments = toolloop::parseArguments(argumentsJSON);
    if (!arguments)
        return std::string(emptyArgumentsObject);
    // An object written as a string (or null) is read back as the object it was read as.
    if (!text::trimmed(argumentsJSON, text::kASCIIWhitespace).starts_with('{'))
        return nlohmann::json(*arguments).dump();
    return argumentsOrEmptyObject(argumentsJSON);
}

// Two calls are the same call when name and trimmed argument text match
// exactly: a model that reorders keys is asking for something new enough.
std::string signatureFor(const std::string& name, std::string_view argumentsJSON)
{
    return name + "|" + argumentsOrEmptyObject(argumentsJSON);
}

// The state of one run; nothing of it outlives the call.
class ToolLoopRun {
public:
    ToolLoopRun(const BrainToolLoop& loop, const std::string& model, const std::optional<std::string>& system,
        std::vector<AnthropicBlockMessage> messages, const std::vector<AnthropicTool>& tools,
        const std::set<std::string>& clientToolNames, const BrainToolLoopHandlers& handlers)
        : m_loop(loop)
        , m_model(model)
        , m_system(system)
        , m_messages(std::move(messages))
        , m_tools(tools)
        , m_clientToolNames(clientToolNames)
        , m_handlers(handlers)
    {
        for (const auto& tool : tools)
            m_offeredNames.insert(tool.name);
    }

    Expected<BrainToolLoopUsage> run(const AnthropicToolChoice& firstHopToolChoice, const std::stop_token& stop)
    {
        m_stop = stop;
        for (int hop = 0; hop < m_loop.maxHops; ++hop) {
            if (stop.stop_requested())
                return fail(std::string(BrainToolLoop::cancelledMessage));
            HopState state = KIV_TRY(streamHop(hop, hop == 0 ? firstHopToolChoice : AnthropicToolChoice::automatic(), stop));
            m_usage.inputTokens += state.inputTokens;
            m_usage.outputTokens += state.outputTokens;
            m_usage.assistantText += state.text;
            toolloop::notify(m_handlers.onHopBilled, state.inputTokens, state.outputTokens);
            if (state.failed) {
                finishUnrun(state, "the model's reply failed before this call could run, so it did nothing");
                return m_usage;
            }

            std::vector<AnthropicContentBlock> blocks = assistantBlocks(state);
            if (!blocks.empty())
                m_messages.push_back({ "assistant", blocks });
            if (state.pending.empty())
                return m_usage;
            if (state.stopReason != toolUseStopReason) {
                finishUnrun(state, "the model's reply ended before this call was complete, so it was not run");
                return m_usage;
            }
            if (hop == m_loop.maxHops - 1) {
                toolloop::notify(m_handlers.onError, std::string(maxHopsMessagePrefix) + std::to_string(m_loop.maxHops));
                finishUnrun(state, "the run reached its limit of model calls, so this call was not run");
                return m_usage;
            }

            std::vector<const PendingToolUse*> clientCalls;
            std::vector<AnthropicContentBlock> results;
            std::size_t taken = 0;
            std::vector<const PendingToolUse*> refused;
            for (const auto& [index, call] : state.pending) {
                if (taken++ >= toolloop::maxCallsPerReply)
                    refused.push_back(&call);
                else if (isClientCall(call))
                    clientCalls.push_back(&call);
                else
                    results.push_back(runServerCall(call));
            }
            refuseTooMany(refused, results);
            if (!clientCalls.empty()) {
                handOverToClient(std::move(blocks), std::move(results), clientCalls);
                return m_usage;
            }
            m_messages.push_back({ "user", std::move(results) });
        }
        return m_usage;
    }

private:
    // Every call the client was told had started ends with its finish: one
    // the hop will not run fails with why.
    void finishUnrun(const HopState& state, std::string_view why) const
    {
        std::size_t started = 0;
        for (const auto& [index, call] : state.pending) {
            if (started++ >= toolloop::maxCallsPerReply)
                break;
            nlohmann::ordered_json result { { "ok", false }, { "error", std::string(why) } };
            toolloop::notify(m_handlers.onToolFinish, toolloop::shownToolName(call.name), true,
                result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
    }

    Expected<HopState> streamHop(int hop, const AnthropicToolChoice& toolChoice, const std::stop_token& stop)
    {
        auto stream = m_loop.client.streamWithTools(m_model, m_system, m_messages, m_tools, toolChoice);
        std::stop_callback cancelOnStop(stop, [&stream] { stream.cancel(); });
        HopState state;
        while (true) {
            std::optional<AnthropicToolStreamEvent> event = KIV_TRY(stream.next());
            if (!event)
                return state;
            handleEvent(state, hop, std::move(*event));
        }
    }

    void handleEvent(HopState& state, int hop, AnthropicToolStreamEvent event)
    {
        using Event = AnthropicToolStreamEvent;
        std::visit(Overloaded {
                       [&](Event::TextDelta& delta) {
                           state.text += delta.text;
                           toolloop::notify(m_handlers.onText, delta.text);
                       },
                       [&](Event::ToolUseStart& start) {
                           state.pending[start.blockIndex] = PendingToolUse { start.id, start.name, {} };
                           if (state.pending.size() <= toolloop::maxCallsPerReply)
                               toolloop::notify(m_handlers.onToolStart, toolloop::shownToolName(start.name));
                       },
                       [&](Event::ToolUseInputDelta& delta) {
                           if (auto found = state.pending.find(delta.blockIndex); found != state.pending.end())
                               found->second.partialJSON += delta.partialJSON;
                       },
                       [&](Event::ToolUseStop&) { },
                       [&](Event::Usage& usage) {
                           state.outputTokens = usage.outputTokens;
                           // The client sends a negative input count when the provider gave none.
                           if (usage.inputTokens >= 0)
                               state.inputTokens = usage.inputTokens;
                       },
                       [&](Event::MessageStop& stop) { state.stopReason = std::move(stop.stopReason); },
                       [&](Event::Failure& failure) {
                           toolloop::notify(m_handlers.onError, failure.message);
                           reportStreamError(hop, failure.message);
                           state.failed = true;
                       },
                   },
            event.value);
    }

    void reportStreamError(int hop, const std::string& message) const
    {
        if (!m_loop.immunePublisher)
            return;
        m_loop.immunePublisher(ImmuneEventReport {
            ImmuneSource::runtime,
            ImmuneSeverity::error,
            std::string(streamErrorKind),
            message,
            { { "site", immune::immuneSite() }, { "model", m_model }, { "hop", std::to_string(hop) } },
        });
    }

    static std::vector<AnthropicContentBlock> assistantBlocks(const HopState& state)
    {
        std::vector<AnthropicContentBlock> blocks;
        if (!state.text.empty())
            blocks.push_back({ AnthropicContentBlock::Text { state.text } });
        for (const auto& [index, call] : state.pending)
            blocks.push_back({ AnthropicContentBlock::ToolUse { call.id, call.name, echoedInput(call.partialJSON) } });
        return blocks;
    }

    // A client tool that was not offered this run is treated as a server
    // call, where it is refused like any other tool the run did not offer.
    bool isClientCall(const PendingToolUse& call) const
    {
        return m_clientToolNames.contains(call.name) && m_offeredNames.contains(call.name);
    }

    // The API wants a result for every call, so each refused one gets the
    // same refusal, while the person sees it once.
    void refuseTooMany(const std::vector<const PendingToolUse*>& refused, std::vector<AnthropicContentBlock>& results) const
    {
        if (refused.empty())
            return;
        const std::string result = toolloop::tooManyCallsResult(refused.size());
        toolloop::notify(m_handlers.onToolFinish, toolloop::shownToolName(refused.front()->name), true, result);
        for (const PendingToolUse* call : refused)
            results.push_back({ AnthropicContentBlock::ToolResult { call->id, result, true } });
    }

    AnthropicContentBlock runServerCall(const PendingToolUse& call)
    {
        DispatchResult result = resultOf(call);
        toolloop::notify(m_handlers.onToolFinish, toolloop::shownToolName(call.name), result.isError, result.text);
        return { AnthropicContentBlock::ToolResult { call.id, std::move(result.text), result.isError } };
    }

    // A tool the run did not offer is refused before anything else: the model,
    // or text it read, must not reach tools the turn held back. Such a refusal
    // is no call, so it neither counts towards duplicates nor names a tool.
    DispatchResult resultOf(const PendingToolUse& call)
    {
        if (!m_offeredNames.contains(call.name)) {
            // A tool that cannot run here is never offered; its refusal says what it misses.
            auto missing = m_loop.dispatcher.withheldReason(call.name);
            return { missing ? std::move(*missing) : toolloop::notOfferedResult(call.name), true };
        }
        int& count = m_callCounts[signatureFor(call.name, call.partialJSON)];
        ++count;
        m_usage.toolNamesCalled.insert(call.name);
        if (count > 1)
            return { toolloop::duplicateCallResult(call.name, toolloop::DuplicateNoteScope::thisTurn), true };
        TurnStopScope turnStop(m_stop);
        return toolloop::dispatchCall(m_loop.dispatcher, call.name, call.partialJSON);
    }

    void handOverToClient(std::vector<AnthropicContentBlock> blocks, std::vector<AnthropicContentBlock> results,
        const std::vector<const PendingToolUse*>& clientCalls)
    {
        std::vector<AnthropicBlockMessage> delta;
        if (!blocks.empty())
            delta.push_back({ "assistant", std::move(blocks) });
        if (!results.empty())
            delta.push_back({ "user", std::move(results) });
        if (!delta.empty())
            toolloop::notify(m_handlers.onPriorTurnsDelta, delta);
        for (const PendingToolUse* call : clientCalls) {
            m_usage.toolNamesCalled.insert(call->name);
            toolloop::notify(m_handlers.onClientToolUse, call->id, call->name, argumentsOrEmptyObject(call->partialJSON));
        }
    }

    const BrainToolLoop& m_loop;
    const std::string& m_model;
    const std::optional<std::string>& m_system;
    std::vector<AnthropicBlockMessage> m_messages;
    const std::vector<AnthropicTool>& m_tools;
    const std::set<std::string>& m_clientToolNames;
    const BrainToolLoopHandlers& m_handlers;
    std::set<std::string> m_offeredNames;
    // Lives across every hop, so a repeat in a later hop is still caught.
    std::map<std::string, int> m_callCounts;
    BrainToolLoopUsage m_usage;
    std::stop_token m_stop;
};

} // namespace

Expected<BrainToolLoopUsage> BrainToolLoop::run(const std::string& model, const std::optional<std::string>& system,
    std::vector<AnthropicBlockMessage> messages, const std::vector<AnthropicTool>& tools,
    const AnthropicToolChoice& firstHopToolChoice, const std::set<std::string>& clientToolNames,
    const BrainToolLoopHandlers& handlers, std::stop_token stop) const
{
    ToolLoopRun state(*this, model, system, std::move(messages), tools, clientToolNames, handlers);
    return state.run(firstHopToolChoice, stop);
}

} // namespace kiv::brain
