/*
 * Answers JSON-RPC messages posted over HTTP so that outside agents can list and call the host's
 * tools. A request passes from the token check through parsing and the version check to a
 * dispatcher that handles one message or a batch, and an empty answer string travels back up to
 * mean that nothing is owed. Tool calls run on a separate thread while the request waits for a
 * limited time; the two sides meet in a shared result slot guarded by a mutex. The stop handles of
 * open calls sit in one locked map, through which a later cancel message finds them.
 */
#include "KivBrain/Tools/MCPForgeEndpoint.h"

#include "KivBase/HttpReasons.h"
#include "KivBase/Json.h"
#include "KivBrain/BrainConfig.h"
#include "KivBrain/Gateway/GatewayAuth.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivBrain/Tools/AppForgeToolBridge.h"
#include "KivBrain/Tools/ToolCallScope.h"
#include "KivBrain/Tools/ToolLoop.h"
#include "KivBrain/Tools/TurnStopScope.h"
#include "KivDidOdura/Tools/DidOduraTools.h"
#include "KivShell/HostConfirmer.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace kiv::brain {

namespace {

using Json = nlohmann::json;

// JSON-RPC 2.0 fixes these values and clients tell the cases apart by number, so they cannot be
// renumbered here.
constexpr int parseErrorCode = -32700;
constexpr int invalidRequestCode = -32600;
constexpr int methodNotFoundCode = -32601;
constexpr int invalidParamsCode = -32602;

// The module-making tools that change what is installed: the user decides
// that, so a task from the network may not.
constexpr std::array<std::string_view, 2> installTools { "forge_install", "forge_uninstall" };

// Tools the agent is asked to keep loaded at all times.
constexpr std::array<std::string_view, 4> alwaysLoadedForgeTools { "zuz_recall", "forge_file_read", "mod_eval", "canvas_write" };

// Sent to the client in the handshake answer. The adjacent literals are joined as they stand, so a
// piece that ends in mid-sentence has to carry its own trailing space.
constexpr std::string_view instructions
    = "Kiv host tools. Vaz Evuvi (`forge_*`) for authoring/installing modules; `generate_image` + `generate_image_b64` for image "
      "creation; `art_render`, `video_animation_*`, `avatar_*` for native art / video / avatar work; `web_search` + `web_fetch` for "
      "current information; ZuZ recall/teach for memory; canvas / shell / desktop families round it out. The host app routes results "
      "into the user's surfaces (Creations, Canvas, etc.) automatically — don't shell out to external image/video APIs when a native "
      "tool exists.";

Json rpcSuccess(const Json& id, Json result)
{
    return { { "jsonrpc", "2.0" }, { "result", std::move(result) }, { "id", id } };
}

// A null `id` is passed where the error belongs to no readable request, such as a body that did
// not parse or a batch member that is no object.
Json rpcError(const Json& id, int code, std::string message)
{
    return { { "jsonrpc", "2.0" }, { "error", { { "code", code }, { "message", std::move(message) } } }, { "id", id } };
}

// The negotiated version may be a view into the temporary string read from `params`. That string
// lives until the end of the return expression, by which time the JSON value holds its own copy;
// storing the view in a variable first would leave it dangling.
Json initializeResult(const Json& params)
{
    return {
        { "protocolVersion", MCPForgeEndpoint::negotiatedVersion(json::stringIfPresent(params, "protocolVersion").value_or("")) },
        { "capabilities", { { "tools", { { "listChanged", false } } } } },
        { "serverInfo", { { "name", MCPForgeEndpoint::serverName }, { "version", MCPForgeEndpoint::serverVersion } } },
        { "instructions", instructions },
    };
}

// The outcome of a tool, failed or not, is a successful JSON-RPC answer; `isError` inside the
// result is what tells the agent that the tool did not do its job.
Json toolResult(std::string text, bool isError)
{
    return { { "content", Json::array({ { { "type", "text" }, { "text", std::move(text) } } }) }, { "isError", isError } };
}

// Arguments that do not fit the tool's schema are the call's params at
// fault, which JSON-RPC answers as an error, naming the member and what it needs.
Json callAnswer(const Json& id, const DispatchResult& result)
{
    // Only refused arguments become a protocol error. A tool that ran and failed still goes out as
    // a result, with its own text and `isError` set.
    if (!result.refusedArguments)
        return rpcSuccess(id, toolResult(result.text, result.isError));
    auto error = rpcError(id, invalidParamsCode, result.text);
    error["error"]["data"] = { { "member", result.refusedArguments->member }, { "expected", result.refusedArguments->expected } };
    return error;
}

std::string parseErrorBody()
{
    return kiv::json::dump(rpcError(nullptr, parseErrorCode, "Parse error"));
}

// A message that asks for no response (notifications, a client's responses)
// is accepted without a body.
constexpr std::string_view acceptedResponse = "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// The response is written out by hand, so the build checks that its opening line agrees with the
// code 202.
static_assert(base::opensWithStatusLine(acceptedResponse, 202));

bool isInitialize(const Json& message)
{
    // The default is a JSON value rather than a string, so a `method` of another type compares
    // unequal; asking for a string would throw on it. A batch counts as a handshake as soon as one
    // member initializes.
    const auto initializes = [](const Json& member) { return member.is_object() && member.value("method", Json()) == "initialize"; };
    return message.is_array() ? std::ranges::any_of(message, initializes) : initializes(message);
}

// After the handshake a client names the version it negotiated in the
// MCP-Protocol-Version header, and one it names must be a version this
// endpoint speaks; a client that names none is read as speaking 2025-03-26.
// The handshake itself is read whatever the header says, since it is where
// the version is agreed. The refusal, when there is one.
std::optional<std::string> versionRefusal(std::string_view headerText, const Json& message)
{
    // No header, or a message that is itself the handshake, passes before the list of versions is
    // looked at.
    auto named = parseHeaderValue("MCP-Protocol-Version", headerText);
    if (!named || isInitialize(message))
        return std::nullopt;
    const auto& spoken = MCPForgeEndpoint::protocolVersions;
    if (std::ranges::find(spoken, *named) != spoken.end())
        return std::nullopt;
    // The id is null because the refusal concerns the HTTP request as a whole, which may hold a
    // batch with several ids.
    return kiv::json::dump(rpcError(nullptr, invalidRequestCode,
        fmt::format("Bad Request: unsupported MCP-Protocol-Version '{}'; this endpoint speaks {}. Initialize again and send the version it answers.",
            *named, fmt::join(spoken, " and "))));
}

bool isAlwaysLoaded(std::string_view name)
{
    return std::find(alwaysLoadedForgeTools.begin(), alwaysLoadedForgeTools.end(), name) != alwaysLoadedForgeTools.end();
}

// The deadline as the agent reads it, in seconds ("50", or "0.02" in tests).
std::string deadlineText(std::chrono::milliseconds deadline)
{
    // Dividing by a floating-point number keeps fractions: 20 ms becomes 0.02, where integer
    // division would give 0.
    return fmt::format("{}", static_cast<double>(deadline.count()) / 1000.0);
}

// A request id is only unique for its caller: one agent cannot cancel
// another's call.
std::string openCallKey(const std::optional<TaskCaller>& task, const Json& id)
{
    // The id is written as JSON, so the number 7 and the string "7" stay different keys. Request 7
    // gives `launch|7` for the program's own caller and `task:t1|7` for the agent of task t1.
    return (task ? "task:" + task->taskID : std::string("launch")) + "|" + kiv::json::dump(id);
}

// Where a tool call that may outlive its request leaves its result.
struct PendingCall {
    // Guards `result`, and is the mutex `done` waits with. The approval flag is atomic and
    // `started` has a mutex of its own, so neither needs this one.
    std::mutex mutex;
    std::condition_variable done;
    std::optional<DispatchResult> result;
    // Held by shared pointer, like `started`, and handed to a scope on the worker thread; the
    // request reads it once the deadline has passed.
    std::shared_ptr<std::atomic<bool>> waitingForPerson { std::make_shared<std::atomic<bool>>(false) };
    std::shared_ptr<StartedTask> started { std::make_shared<StartedTask>() };
};

} // namespace

MCPForgeEndpoint::MCPForgeEndpoint(BrainToolHost& host, std::shared_ptr<TurnRunner> runner, std::chrono::milliseconds deadline, MCPForgeCallers callers)
    : m_host(host)
    , m_runner(std::move(runner))
    , m_deadline(deadline)
    , m_callers(std::move(callers))
{
}

// A tool must be in the family's list and outside `installTools`. A tool newly added to that
// family is therefore offered to network tasks unless it is also named in `installTools`.
bool MCPForgeEndpoint::offeredToRemoteTask(std::string_view toolName)
{
    const auto& forgeTools = didodura::DidOduraTools::toolNames();
    return std::ranges::find(forgeTools, toolName) != forgeTools.end() && std::ranges::find(installTools, toolName) == installTools.end();
}

// Only the remote origin narrows the choice; for any other origin the answer is true whatever the
// name, even one the catalogue does not hold.
bool MCPForgeEndpoint::offeredToTask(TaskOrigin origin, std::string_view toolName)
{
    return origin != TaskOrigin::remote || offeredToRemoteTask(toolName);
}

// The result may be the caller's own view, so it is valid only as long as the text behind
// `requested`. An empty or unknown version gets the last entry, which is why the list must stay
// ordered oldest first: "2024-01-01" is answered with "2025-06-18".
std::string_view MCPForgeEndpoint::negotiatedVersion(std::string_view requested)
{
    if (std::ranges::find(protocolVersions, requested) != protocolVersions.end())
        return requested;
    return protocolVersions.back();
}

// The order matters: the caller is settled before the body is parsed, so an unknown token gets its
// refusal whatever it sent, and the version check needs the parsed message to recognise a
// handshake.
ResponseBytes MCPForgeEndpoint::respond(const RouteRequest& request) const
{
    const auto& token = request.trust.bearer;
    std::optional<TaskCaller> task;
    // A rejection here only means that the token is not the per-launch one; it is sent only if no
    // task owns the token either. From here on an empty `task` stands for the program's own
    // caller, so it must not be left empty for anyone else.
    if (auto launchRejection = codingAgentTokenReject(token)) {
        task = token && m_callers.agentTokens ? m_callers.agentTokens->resolve(*token) : std::nullopt;
        if (!task)
            return *launchRejection;
    }
    auto parsed = kiv::json::parse(request.body);
    if (!parsed)
        return rawResponse(parseErrorBody(), 400, "application/json");
    if (auto refusal = versionRefusal(request.headerText, *parsed))
        return rawResponse(*refusal, 400, "application/json");
    auto answer = responseTo(*parsed, task);
    return answer.empty() ? ResponseBytes(acceptedResponse) : jsonResponse(answer);
}

// Has no headers to read, so neither the token nor the protocol version is checked here; the
// caller states through `task` on whose behalf it asks.
std::string MCPForgeEndpoint::responseBody(std::string_view body, const std::optional<TaskCaller>& task) const
{
    auto parsed = kiv::json::parse(body);
    if (!parsed)
        return parseErrorBody();
    return responseTo(*parsed, task);
}

// An empty string means that no response is due, which `respond` turns into the bodyless 202.
std::string MCPForgeEndpoint::responseTo(const Json& message, const std::optional<TaskCaller>& task) const
{
    if (message.is_object()) {
        auto response = handleSingleRPC(message, task);
        return response ? kiv::json::dump(*response) : std::string();
    }
    // An empty batch is answered by one error object, not by an array.
    if (!message.is_array() || message.empty())
        return kiv::json::dump(rpcError(nullptr, invalidRequestCode, "Invalid Request"));
    auto responses = Json::array();
    // Members are handled one after another, and each tool call may wait out the full deadline:
    // three slow calls can hold the request for 150 seconds at the default of 50. One bad member
    // gets its own error and does not stop the rest.
    for (const auto& member : message) {
        if (!member.is_object()) {
            responses.push_back(rpcError(nullptr, invalidRequestCode, "Invalid Request"));
            continue;
        }
        if (auto response = handleSingleRPC(member, task))
            responses.push_back(std::move(*response));
    }
    // A batch made up of notifications alone must yield no body, not an empty array.
    return responses.empty() ? std::string() : kiv::json::dump(responses);
}

std::optional<Json> MCPForgeEndpoint::handleSingleRPC(const Json& request, const std::optional<TaskCaller>& task) const
{
    // A missing or non-string method becomes an empty name, which falls through to the
    // method-not-found answer when the message has an id.
    std::string method = json::stringIfPresent(request, "method").value_or("");
    auto paramsMember = request.find("params");
    // Params of another type, such as a positional array, are read as an empty object, so the
    // handlers below can look up members without checking.
    Json params = paramsMember != request.end() && paramsMember->is_object() ? *paramsMember : Json::object();
    // A client's response to a request of ours is never answered either.
    if (!request.contains("method") && (request.contains("result") || request.contains("error")))
        return std::nullopt;
    // A request without an id is a notification: it is never answered.
    auto idMember = request.find("id");
    // This comes before the methods are told apart, so a `tools/call` without an id never runs.
    // Cancelling is the one notification that has an effect.
    if (idMember == request.end()) {
        if (method == "notifications/cancelled")
            cancelCall(params, task);
        return std::nullopt;
    }
    const Json& id = *idMember;

    if (method == "initialize")
        return rpcSuccess(id, initializeResult(params));
    // Reached only when the message carries an id; it still gets no answer.
    if (method == "notifications/initialized")
        return std::nullopt;
    if (method == "tools/list")
        return rpcSuccess(id, toolsListResult(task));
    if (method == "tools/call")
        return toolsCallResponse(id, params, task);
    if (method == "ping")
        return rpcSuccess(id, Json::object());
    return rpcError(id, methodNotFoundCode, "Method not found: " + method);
}

Json MCPForgeEndpoint::toolsListResult(const std::optional<TaskCaller>& task) const
{
    // The program's own caller has no task and is treated as in-app, which leaves the listing
    // unfiltered.
    const auto origin = task ? task->origin : TaskOrigin::inApp;
    auto tools = Json::array();
    for (const auto& tool : m_host.toolsInCatalogueOrder()) {
        if (!offeredToTask(origin, tool.name))
            continue;
        // The schema is kept as text. If it does not parse to an object, an object schema without
        // properties takes its place, so that one bad entry does not spoil the listing.
        auto schema = kiv::json::parse(tool.inputSchema);
        Json entry = {
            { "name", tool.name },
            { "description", tool.description },
            { "inputSchema", schema && schema->is_object() ? *schema : Json { { "type", "object" }, { "properties", Json::object() } } },
        };
        if (isAlwaysLoaded(tool.name))
            entry["_meta"] = { { "anthropic/alwaysLoad", true } };
        tools.push_back(std::move(entry));
    }
    return { { "tools", std::move(tools) } };
}

// The bridge pointer is tested first because it may be null, and the definition function is tested
// for being set before it is called. A withheld tool gives false here, so the call takes the
// ordinary road through the dispatcher.
bool MCPForgeEndpoint::isUnlistedForgeTool(const std::string& name) const
{
    return m_callers.forgeBridge && name == didodura::DidOduraTools::kFetchFromPeer && !m_host.currentDispatcher().has(name)
        && !m_host.currentDispatcher().withheldReason(name)
        && m_callers.forgeBridge->definitionFor() && m_callers.forgeBridge->definitionFor()(name).has_value();
}

Json MCPForgeEndpoint::toolsCallResponse(const Json& id, const Json& params, const std::optional<TaskCaller>& task) const
{
    auto nameMember = params.find("name");
    // The type is checked before the string is taken by reference, since the library throws when
    // the value is no string.
    if (nameMember == params.end() || !nameMember->is_string() || nameMember->get_ref<const std::string&>().empty())
        return rpcError(id, invalidParamsCode, "Missing required param: name");
    std::string name = nameMember->get<std::string>();
    auto argumentsMember = params.find("arguments");
    // Read by the rule every road reads a call's arguments by; arguments of
    // another type would run the tool with none.
    const auto read = toolloop::argumentsFrom(argumentsMember == params.end() ? Json() : *argumentsMember);
    if (!read)
        return rpcError(id, invalidParamsCode, "Invalid param: " + read.error().message);
    ToolArguments arguments = std::move(*read);

    // The listing already hides these tools, but a client can call a name it was never shown, so
    // the same rule is applied again. The answer is a failed tool result, which the agent can
    // read, not a protocol error.
    if (task && !offeredToTask(task->origin, name))
        return rpcSuccess(id, toolResult("Tool '" + name + "' is not offered to a task that came over the network.", true));

    // The fetch from a peer is run by its family without being listed.
    std::function<DispatchResult(const ToolArguments&)> run;
    if (isUnlistedForgeTool(name)) {
        auto definition = m_callers.forgeBridge->definitionFor()(name);
        const auto* parameters = definition ? json::find(*definition, "parameters") : nullptr;
        auto schema = parameters ? ToolArgumentSchema::fromJSON(*parameters) : ToolArgumentSchema();
        // The closure holds its own copies of the function, the name and the schema, because it
        // may run after this request has returned. Arguments are fitted to the schema here since
        // this road bypasses the dispatcher.
        run = [execute = m_callers.forgeBridge->executeTool(), name, schema = std::move(schema)](const ToolArguments& args) {
            auto fitted = schema.fit(args);
            return fitted ? execute(name, *fitted) : ToolDispatcher::refusal(name, std::move(fitted.error()));
        };
    } else {
        // The dispatcher is asked for when the call runs, not when it is set up.
        run = [host = &m_host, name](const ToolArguments& args) { return host->currentDispatcher().dispatch(name, args); };
    }

    // The call runs on a thread of its own, so it can run on past the deadline.
    auto pending = std::make_shared<PendingCall>();
    // Copies of a stop source share one state, so a stop requested through the copy in the map
    // reaches the token given to the worker.
    std::stop_source stop;
    const std::string key = openCallKey(task, id);
    {
        std::lock_guard calls(m_callsMutex);
        m_openCalls.insert_or_assign(key, stop);
    }
    // Takes the call out of the map on every way out of this function, including the early return
    // when nothing was started. Once the request has been answered at its deadline, a cancel
    // message no longer finds the call, though it may still be running. The destructor takes
    // `m_callsMutex`, so that mutex must not be held when this function returns.
    struct OpenCall {
        const MCPForgeEndpoint& endpoint;
        const std::string& key;
        ~OpenCall()
        {
            std::lock_guard calls(endpoint.m_callsMutex);
            endpoint.m_openCalls.erase(key);
        }
    } open { *this, key };
    // What belongs to the request is copied, moved or shared into the closure, so the worker can
    // finish after the request is gone. The tool runs before the mutex is taken: `wait_for` must
    // get the mutex back at the deadline, and a worker holding it throughout would keep the
    // request waiting for the tool.
    bool started = m_runner->spawn([pending, run = std::move(run), task, arguments = std::move(arguments), stop = stop.get_token()](std::stop_token) {
        ToolCallScope scope(task);
        TurnStopScope callStop(stop);
        shell::ApprovalWaitScope waiting(pending->waitingForPerson);
        StartedTaskScope queued(pending->started);
        auto result = run(arguments);
        std::lock_guard lock(pending->mutex);
        pending->result = std::move(result);
        pending->done.notify_all();
    });
    // No worker exists to fill in the result, so waiting would only use up the deadline.
    if (!started)
        return rpcSuccess(id, toolResult("Tool '" + name + "' was not run: Kiv is shutting down.", true));

    std::unique_lock lock(pending->mutex);
    // The predicate covers a result that arrived before the wait began, as well as wake-ups
    // without cause.
    if (pending->done.wait_for(lock, m_deadline, [&pending] { return pending->result.has_value(); }))
        return callAnswer(id, *pending->result);
    // A call waiting on the person has not run: it is no success yet.
    if (pending->waitingForPerson->load())
        return rpcSuccess(id,
            toolResult("Tool '" + name + "' is waiting for your approval in the Kiv window: the person has not answered yet. It runs once they "
                                         "approve, and does nothing if they deny it \u2014 DON'T retry.",
                true));
    // Still under way is no result: the call is answered as not done, with
    // how to see it end; a coding task it queued is named by its id.
    std::optional<std::string> queued;
    {
        // The worker may be noting a task at this very moment, so the id is copied out under that
        // record's own lock.
        std::lock_guard noted(pending->started->mutex);
        queued = pending->started->taskID;
    }
    // Doubled braces print as single ones: for a queued task t9 the text reads `harness_status
    // {"task_id":"t9"}`.
    const std::string watch = queued ? fmt::format("it queued coding task {}, which stands in the Activity dashboard's Foreman section, and "
                                                   "harness_status {{\"task_id\":\"{}\"}} tells its state.",
                                           *queued, *queued)
                                     : std::string("a coding-agent task it queued stands in the Activity dashboard's Foreman section.");
    return rpcSuccess(id,
        toolResult("Tool '" + name + "' is still running past the " + deadlineText(m_deadline)
                + "s MCP deadline. Side effects (canvas write, file save, gallery register, etc.) will land in the host app when it completes "
                  "— DON'T retry. The user can watch the relevant surface (canvas, Creations gallery, file path) for the result; "
                + watch,
            true));
}

// An id of another type, an unknown id or a call already answered is passed over silently, since a
// notification has no reply to carry an error. The key is built from the sender's own identity, so
// only that caller's calls can be found.
void MCPForgeEndpoint::cancelCall(const Json& params, const std::optional<TaskCaller>& task) const
{
    auto requestId = params.find("requestId");
    if (requestId == params.end() || !(requestId->is_string() || requestId->is_number_integer()))
        return;
    std::lock_guard calls(m_callsMutex);
    // Callbacks registered on the stop token run inside `request_stop`, with `m_callsMutex` held,
    // so none of them may take that mutex.
    if (auto found = m_openCalls.find(openCallKey(task, *requestId)); found != m_openCalls.end())
        found->second.request_stop();
}

} // namespace kiv::brain
