/*
 * Turns a gateway request into one answer by walking two ordered tables of rows, each pairing a
 * match with a guard and a handler. respond() takes requests that come with a client address and
 * dispatchUnaryOverMesh() those of a mesh node; both end in makeResponse(), which tries the chain,
 * then the tail, then the unrouted answer. In walk() a matching row passes its checks before its
 * handler runs, and a handler that returns nothing lets the request fall to later rows. Streams
 * are matched apart from the tables, in matchStreamRoute(). The tables are static, so handlers get
 * their services from the GatewayServices passed in, which BrainRoutes owns.
 */
#include "KivBrain/Routes/BrainRoutes.h"
#include "KivPairing/PairingManager.h"
#include "KivSync/SyncRouter.h"

#include "KivBrain/Chat/Policy/PersonaModelChoice.h"
#include "KivBrain/Chat/Turn/ChatStreamRoute.h"
#include "KivBrain/CodingAgents/Fleet/HarnessRoutes.h"
#include "KivBrain/CodingAgents/Programs/TaskAgentTokens.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruLoadBalancer.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTaskQueue.h"
#include "KivBrain/Routes/SyncStreamRoute.h"

#include "KivBrain/Routes/ActivityRoutes.h"
#include "KivBrain/Routes/ArtRoutes.h"
#include "KivBrain/Routes/AgentRoutes.h"
#include "KivBrain/Routes/ContinuityRoutes.h"
#include "KivBrain/Routes/CCPeerRoute.h"
#include "KivBrain/Routes/CountRoutes.h"
#include "KivBrain/Routes/StoreAnswers.h"
#include "KivConversation/ConversationError.h"
#include "KivImageLibrary/ImageLibrary.h"
#include "KivBrain/Routes/ZuraziruLiveRoute.h"
#include "KivBrain/Routes/HealthRoutes.h"
#include "KivBrain/Routes/LibraryRoutes.h"
#include "KivBrain/Routes/MeshRoutes.h"
#include "KivBrain/Routes/MeshStatusRoutes.h"
#include "KivBrain/Routes/PairingRoutes.h"
#include "KivBrain/Routes/MemoryContextRoutes.h"
#include "KivBrain/Routes/MemoryEngineRoutes.h"
#include "KivBrain/Routes/MemoryFederationRoutes.h"
#include "KivBrain/Routes/MemoryRoutes.h"
#include "KivBrain/Routes/MemoryRouteAnswers.h"
#include "KivMemory/MemoryFiles.h"
#include "KivBrain/Routes/ToolRoutes.h"
#include "KivBrain/Routes/UnroutedAnswer.h"
#include "KivBrain/Routes/ZuraziruStreamRoute.h"

#include "KivBase/HttpReasons.h"
#include "KivBase/Json.h"
#include "KivBrain/Routes/ForemanRouteAnswer.h"
#include "KivBrain/Routes/CompanionRoutes.h"
#include "KivBrain/Routes/CreationsRoutes.h"
#include "KivBrain/Routes/FFmpegRoutes.h"
#include "KivBrain/Routes/SpeechRoutes.h"
#include "KivBrain/Routes/PublishedModulesRoute.h"
#include "KivBrain/Routes/WebProjectFilesRoute.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

namespace kiv::brain {

namespace {

// "/v1/tools/": the rest of the target, query included, names the tool.
constexpr std::size_t toolsPrefixLength = 10;

// Adapts a handler that always answers.
template <typename Fn>
RouteHandler answers(Fn fn)
{
    // The plain ResponseBytes becomes a filled optional, so the walk ends at a row built with
    // this, even when the answer is an error. A row that has to let some requests fall to later
    // rows cannot use it and returns the optional itself.
    return [fn = std::move(fn)](const RouteRequest& request, const GatewayServices& services) -> std::optional<ResponseBytes> {
        return fn(request, services);
    };
}

// A service the brain did not install reads as an empty one.
const MeshStatusBridge& meshStatusOf(const GatewayServices& services)
{
    // Handed out by reference, so the empty bridge has to outlive the call. It is built on first
    // use and shared by later requests, which its being const allows.
    static const MeshStatusBridge none;
    return services.meshStatus ? *services.meshStatus : none;
}

const BrainToolHost& toolHostOf(const GatewayServices& services)
{
    static const BrainToolHost none;
    return services.toolHost ? *services.toolHost : none;
}

const ActivityFeed& activityFeedOf(const GatewayServices& services)
{
    static const ActivityFeed none;
    return services.activityFeed ? *services.activityFeed : none;
}

} // namespace

// Asked only when the server answers, so a down server does not read as one without models.
static InstalledModelNames installedModelNames(const GatewayServices& services) { return installedModelNames(services.chat.ollamaManager); }

// Nothing is asked while this is built: the four lambdas look at the services when they are
// called, so a key or model that changes later is seen. They hold a reference to services, so the
// result must not outlive it.
ServableModels servableModels(const GatewayServices& services)
{
    return {
        .installed = installedModelNames(services),
        .localModelInUse = [&services] { return newAgentModel(services.agentRegistry.get(), services.desktopMode); },
        .activeLocalModel = [&services] { return services.desktopMode ? services.desktopMode->currentLocalModel() : std::string(); },
        .hasCloudKey =
            [&services] {
                // The stored key comes from a callable that may be unset, so it is tested before
                // the call. One non-empty key is enough: an empty stored key beside an apiKey of
                // "abc" gives true, and two empty ones give false.
                const bool stored = services.chat.storedAPIKey && !services.chat.storedAPIKey().empty();
                return stored || (services.chat.apiKey && !services.chat.apiKey->empty());
            },
        .setupModelRuns =
            [&services] {
                // Calling an empty std::function throws, so the slot is copied out and tested
                // first. No desktop mode and an unset slot both come out as false.
                auto runs = services.desktopMode ? services.desktopMode->slots().setupBrainAvailable : std::function<bool()>();
                return runs && runs();
            },
    };
}

namespace {

// The list names the model each agent's next turn runs on: judged over the
// installed models the turns read, so the two agree.
ServableModels listedModelChoice(const GatewayServices& services)
{
    // Starts from the same choice that creating an agent uses and swaps only the source of the
    // installed names. Without a cache the names still come from the model server's manager.
    auto servable = servableModels(services);
    if (auto cache = services.chat.installedModels)
        servable.installed = [cache]() -> std::optional<std::vector<std::string>> {
            auto names = cache->names();
            // An empty cache gives no answer instead of a list of nothing. With {"a"} the caller
            // gets that list; with {} it gets nullopt, so a cache that holds no names does not
            // read as a server known to have no models.
            if (names.empty())
                return std::nullopt;
            // The callable holds its own copy of the cache pointer, so it does not reach back into
            // services for it.
            return names;
        };
    return servable;
}

HealthRouteServices healthServicesOf(const GatewayServices& services)
{
    // Filled by position, so the order has to follow the target's fields. The last value is worked
    // out here: a missing foreman and one that is not open both give false, and health cannot tell
    // the two apart.
    return { services.health, services.ffmpegBinaryResolver, services.desktopMode, services.foreman && services.foreman->isOpen() };
}

CompanionRouteServices companionServicesOf(const GatewayServices& services)
{
    // Made anew for each companion request. The registry goes in as a bare pointer and the model
    // choice refers back to services, so a handler must not keep this past its own call.
    return { services.desktopMode, services.periphery, services.chat.codingAgent, servableModels(services), services.agentRegistry.get(),
        services.useLocalModel };
}

// One video tool over the request's body; the status tool always gets "{}".
RouteHandler videoTool(std::string_view toolName, std::optional<std::string_view> fixedBody = std::nullopt)
{
    // The row lives as long as the program and holds only views of the tool name and the fixed
    // body, so both have to be string literals. With a fixed body of "{}" whatever the caller sent
    // is ignored; without one the request's own body is used.
    return answers([toolName, fixedBody](const RouteRequest& request, const GatewayServices& services) {
        return videoAnimationToolResponse(toolName, fixedBody.value_or(request.body), services.videoTools);
    });
}

// Adapts a companion handler that reads only the companion's services.
RouteHandler companion(ResponseBytes (*handler)(const CompanionRouteServices&))
{
    return answers([handler](const RouteRequest&, const GatewayServices& services) { return handler(companionServicesOf(services)); });
}

// The compiler picks between the two overloads by the parameters of the function named in the row.
// A companion function that itself existed in both forms would make the call ambiguous.
RouteHandler companion(ResponseBytes (*handler)(const RouteRequest&, const CompanionRouteServices&))
{
    return answers([handler](const RouteRequest& request, const GatewayServices& services) {
        return handler(request, companionServicesOf(services));
    });
}

// "/v1/foreman/tasks/": the rest of the target, query included, is the id.
constexpr std::size_t foremanTasksPrefixLength = 18;

// The coding-agent fleet's answers, framed with the handler's status and
// sorted keys; a handler without an object answers "Unknown error".
ResponseBytes harnessResponseBytes(const HarnessAnswer& answer)
{
    static const nlohmann::json unknown { { "error", "Unknown error" } };
    // Only the text is replaced when the body is missing: the handler's status stays. An answer of
    // 404 without an object goes out as 404 with the unknown-error object.
    return rawResponse(json::dump(answer.body.value_or(unknown)), answer.status, "application/json");
}

// Lets the claim, result and status rows stop before the fleet is asked, so their handlers are not
// called with an empty id.
ResponseBytes missingTaskID()
{
    return harnessResponseBytes(HarnessAnswer { 400, nlohmann::json { { "error", "Missing task ID" } } });
}

// Without the brain's fleet the rows pass the request on, as rows of a
// service that is not there.
template <typename Fn>
RouteHandler harness(Fn fn)
{
    return [fn = std::move(fn)](const RouteRequest& request, const GatewayServices& services) -> std::optional<ResponseBytes> {
        const auto& fleet = services.harnessRoutes;
        // All three have to be there, since the handlers use them without testing again, as the
        // instances row does with fleet.balancer->status(). The row's guard has already run by
        // then: a caller it refuses gets the refusal whether or not there is a fleet.
        if (!fleet.queue || !fleet.balancer || !fleet.secrets)
            return std::nullopt;
        return fn(request, services, fleet);
    };
}

const std::optional<std::string>& instanceSecretOf(const RouteRequest& request)
{
    // credentialsOf() leaves this secret out, so the row's guard does not weigh it; the fleet
    // handlers that receive it are where it counts. The reference points into the request and
    // lives no longer than it does.
    return request.trust.instanceSecret;
}

RouteHandler notWired(std::string_view message)
{
    // The message is kept as a view in a table that lives as long as the program, so it has to be
    // a literal. The row's guard still comes first, and because the row answers, the caller is
    // told the command is not wired instead of getting the unrouted answer.
    return answers([message](const RouteRequest&, const GatewayServices&) { return activityCommandNotWiredResponse(message); });
}

// The level the walk resolved for a row guarded by level.
config::AccessLevel levelOf(const RouteRequest& request)
{
    // walk() fills the level in before the handler of a level row runs. The fallback counts where
    // that did not happen, such as in a row with another guard, and then gives the caller no more
    // than an anonymous one has.
    return request.accessLevel.value_or(config::AccessLevel::anonymous);
}

HTTPRequest memoryRequestOf(const RouteRequest& request)
{
    // The bearer token and the mesh node stay behind. Handlers that get this request judge the
    // caller by the level passed beside it, so the two have to come from the same RouteRequest.
    return HTTPRequest { request.method, request.path, request.query, request.body, request.target };
}

RequestCredentials credentialsOf(const RouteRequest& request, const GatewayServices& services)
{
    // The last value says whether the gateway token counts for this caller. A request that takes
    // it but came from a mesh node gives true && !true, so false: the node is judged by its own
    // identity.
    return { request.trust.bearer, services.gatewayToken, services.tokenVerifier, request.meshAuthenticatedNodeID, request.loopbackCaller,
        request.takesGatewayToken && !request.meshAuthenticatedNodeID };
}

// A stray exception from a handler is one failed request, not a dead gateway.
std::optional<ResponseBytes> runHandler(const Route& route, const RouteRequest& request, const GatewayServices& services)
{
    // The failure becomes a filled answer, so the walk stops here and no later row is tried after
    // a handler that got halfway. This covers exceptions derived from std::exception, so that is
    // what handlers have to throw.
    try {
        return route.handler(request, services);
    } catch (const std::exception& failure) {
        return strayFailureResponse(failure);
    }
}

// A request that may write, while the data folder is moved away: what it
// writes would go into files nobody finds at the folder's place again.
std::optional<ResponseBytes> movedDataFolderRefusal(const RouteRequest& request, const GatewayServices& services)
{
    // Judged by the method's name alone, and by its exact spelling: any method but these three
    // counts as one that may write, whatever the row really does. Reads go on, so a row that reads
    // a store has to check that store itself, as the two count rows do.
    if (request.method == "GET" || request.method == "HEAD" || request.method == "OPTIONS")
        return std::nullopt;
    return storeanswer::unservedStoreResponse(services.stores, sqlite::kDataFolderName);
}

// The first result that is not empty ends the walk, be it a refusal from one of the checks, the
// handler's answer or the answer made from its exception. An empty result means that no row here
// took the request, not that something failed.
std::optional<ResponseBytes> walk(const std::vector<Route>& routes, RouteRequest& request, const GatewayServices& services)
{
    for (const auto& route : routes) {
        if (!route.match.matches(request))
            continue;
        // An open row needs no credentials, and gathering them copies the
        // token and its verifier.
        if (route.guard != RouteGuard::open) {
            // A refusal is final and does not send the request on to a later row with another
            // guard. GET "/v1/memory/count" refused by its guarded row is not offered to the level
            // row for "/v1/memory/" further down.
            if (auto rejection = guardReject(route.guard, credentialsOf(request, services)))
                return rejection;
        }
        // Has to come before the handler, which reads the result through levelOf(). The level is
        // kept in the request, so if a level row passes the request on, the next one uses it
        // without resolving the token again.
        if (route.guard == RouteGuard::level && !request.accessLevel)
            request.accessLevel = resolveAccessLevel(request.trust.bearer, services.gatewayToken, services.tokenVerifier, request.meshAuthenticatedNodeID);
        // The art and video rows name the tool they run, so a tool that is withheld is withheld
        // here too. Coming after the guard, this does not tell a caller the guard refused whether
        // the tool is withheld.
        if (!route.tool.empty()) {
            if (auto refusal = withheldToolRefusal(route.tool, services))
                return refusal;
        }
        // Comes after the match, so a target without a row still gets the unrouted answer while
        // the folder is away. It holds for rows that write nothing as well: POST
        // "/v1/activity/kill-all" gets this refusal then, not its "not wired" message.
        if (auto refusal = movedDataFolderRefusal(request, services))
            return refusal;
        if (auto response = runHandler(route, request, services))
            return response;
    }
    return std::nullopt;
}

// The chat route gets only what a turn needs: the turn's services, with the
// registry and the desktop bridge every route shares, and the turn pool.
StreamHandler chatStreamHandler(const GatewayServices& services)
{
    // Holds a reference to services, so the handler must not outlive them. The chat services are
    // put together for each stream, and the registry and desktop bridge are set on that stream's
    // own struct, leaving the shared one unchanged.
    return [&services](const StreamRequest& request, std::shared_ptr<StreamWriter> writer, const ConnectionLimits&) {
        chat::ChatStreamServices chat { services.chat, services.turns };
        chat.turn.registry = services.agentRegistry;
        chat.turn.desktopMode = services.desktopMode;
        chat::handleStream(request, std::move(writer), chat);
    };
}

} // namespace

bool RouteMatch::matches(const RouteRequest& request) const
{
    // A row with an empty method takes every method. That is how the "/v1/agents/" family hands
    // its handler whatever verb the caller used.
    if (!method.empty() && request.method != method)
        return false;
    // The target kinds see the query and the path kinds do not. "/v1/agents?x=1" misses the
    // targetEquals row for "/v1/agents", while "/v1/health?x=1" still matches the pathEquals row
    // for "/v1/health". Changing a row's kind therefore changes which callers reach it.
    std::string_view target = request.target;
    switch (kind) {
    case MatchKind::targetEquals:
        return target == text;
    case MatchKind::pathEquals:
        return request.path == text;
    case MatchKind::targetBeginsWith:
        return target.starts_with(text);
    case MatchKind::targetEqualsOrQuery:
        // What follows the text has to be nothing or a query. For "/v1/zuz/snapshot" the target
        // "/v1/zuz/snapshot?a=1" leaves "?a=1" and matches; "/v1/zuz/snapshots" leaves "s" and
        // does not.
        return target == text || (target.starts_with(text) && target.substr(text.size()).starts_with('?'));
    case MatchKind::targetBeginsAndRestEnds:
        // The suffix is looked for in what the prefix leaves, so the two cannot share a slash.
        // With "/v1/activity/agents/" and "/cancel", the target "/v1/activity/agents/7/cancel"
        // leaves "7/cancel" and matches, while "/v1/activity/agents/cancel" leaves "cancel" and
        // does not. A query at the end also breaks the match.
        return target.starts_with(text) && target.substr(text.size()).ends_with(suffix);
    case MatchKind::pathBeginsWith:
        return request.path.starts_with(text);
    case MatchKind::pathBeginsAndEnds:
        return request.path.starts_with(text) && request.path.ends_with(suffix);
    }
    // The cases above all return, so this is reached only by a kind that has no case yet. A row of
    // such a kind matches nothing.
    return false;
}

// The route chain, walked top to bottom; the first row that answers wins.
// Rows for services that are not part of the brain yet join at their place.
const std::vector<Route>& routeChain()
{
    using enum MatchKind;
    using enum RouteGuard;
    // Built once, on the first call, and read by all requests after that, so nothing may change a
    // row later. Order decides where matches overlap: "/v1/agents/background" has to stand above
    // the GET row for "/v1/agents/", which begins the same and would otherwise be offered the
    // request first.
    static const std::vector<Route> routes {
        { { "GET", pathEquals, "/v1/health" }, open,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                // An open row, so walk() gathers no credentials for it. answersAtOnce() spells out
                // the same method and path, so a change here has to be made there too.
                return healthRouteResponse(request, healthServicesOf(services));
            }) },
        // The owner's mesh controls: never a paired device's token or a mesh node.
        { { "GET", targetEquals, "/v1/mesh/status" }, gatewayOnly,
            answers([](const RouteRequest&, const GatewayServices& services) { return meshStatusResponse(meshStatusOf(services)); }) },
        { { "GET", pathEquals, "/v1/mesh/peers" }, gatewayOnly,
            answers([](const RouteRequest&, const GatewayServices& services) { return meshroutes::peers(services.meshRuntime); }) },
        { { "GET", pathEquals, "/v1/mesh/pings" }, gatewayOnly,
            answers([](const RouteRequest&, const GatewayServices& services) { return meshroutes::pings(services.meshRuntime); }) },
        { { "POST", pathEquals, "/v1/mesh/pings" }, gatewayOnly,
            answers([](const RouteRequest& request, const GatewayServices& services) { return meshroutes::sendPing(request, services.meshRuntime); }) },
        { { "GET", pathEquals, "/v1/mesh/activity" }, gatewayOnly,
            answers([](const RouteRequest&, const GatewayServices& services) { return meshroutes::activity(services.meshRuntime); }) },
        { { "POST", pathEquals, "/v1/mesh/links" }, gatewayOnly,
            answers([](const RouteRequest& request, const GatewayServices& services) { return meshroutes::requestLink(request, services.meshRuntime); }) },
        { { "GET", pathEquals, "/v1/mesh/links" }, gatewayOnly,
            answers([](const RouteRequest&, const GatewayServices& services) { return meshroutes::linkRequests(services.meshRuntime); }) },
        { { "POST", pathBeginsWith, meshroutes::linksPrefix }, gatewayOnly,
            answers([](const RouteRequest& request, const GatewayServices& services) { return meshroutes::linkAction(request, services.meshRuntime); }) },
        { { "POST", pathBeginsWith, meshroutes::peersPrefix }, gatewayOnly,
            answers([](const RouteRequest& request, const GatewayServices& services) { return meshroutes::peerAction(request, services.meshRuntime); }) },
        { { "PUT", pathBeginsWith, meshroutes::peersPrefix }, gatewayOnly,
            answers([](const RouteRequest& request, const GatewayServices& services) { return meshroutes::peerAction(request, services.meshRuntime); }) },
        { { "DELETE", pathBeginsWith, meshroutes::peersPrefix }, gatewayOnly,
            answers([](const RouteRequest& request, const GatewayServices& services) { return meshroutes::peerAction(request, services.meshRuntime); }) },
        { { "POST", pathEquals, "/v1/mesh/invites" }, gatewayOnly,
            answers([](const RouteRequest& request, const GatewayServices& services) { return meshroutes::mintInvite(request, services.meshRuntime); }) },
        { { "POST", pathEquals, "/v1/mesh/invites/accept" }, gatewayOnly,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                return meshroutes::acceptInvite(request, services.meshRuntime, services.meshInvites);
            }) },
        { { "POST", pathEquals, "/v1/mesh/start" }, gatewayOnly,
            answers([](const RouteRequest&, const GatewayServices& services) { return meshroutes::startOrStop(services.meshRuntime, services.startMesh); }) },
        { { "POST", pathEquals, "/v1/mesh/stop" }, gatewayOnly,
            answers([](const RouteRequest&, const GatewayServices& services) { return meshroutes::startOrStop(services.meshRuntime, services.stopMesh); }) },
        // The owner's pairing controls: never a paired device's token.
        { { "GET", pathEquals, "/v1/pairing/devices" }, gatewayOnly,
            answers([](const RouteRequest&, const GatewayServices& services) { return pairingroutes::listDevices(services.pairingManager.get()); }) },
        { { "POST", pathEquals, "/v1/pairing/code" }, gatewayOnly,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                return pairingroutes::generateCode(request, services.pairingHost.get(), services.pairingManager.get());
            }) },
        { { "DELETE", pathEquals, "/v1/pairing/code" }, gatewayOnly,
            answers([](const RouteRequest&, const GatewayServices& services) { return pairingroutes::expireCode(services.pairingManager.get()); }) },
        { { "GET", pathEquals, "/v1/pairing/consents" }, gatewayOnly,
            answers([](const RouteRequest&, const GatewayServices& services) {
                return pairingroutes::listConsents(services.pairConsents.mainQueue.get(), services.pairConsents.queue.get());
            }) },
        { { "POST", pathBeginsWith, pairingroutes::consentsPrefix }, gatewayOnly,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                // The match has shown that the path begins with the prefix, so the cut cannot
                // start past its end. The rest is a view into request.path, without the query, and
                // may be empty when nothing follows the prefix.
                return pairingroutes::decideConsent(std::string_view(request.path).substr(pairingroutes::consentsPrefix.size()), request.body,
                    services.pairConsents.mainQueue.get(), services.pairConsents.queue.get());
            }) },
        { { "DELETE", pathBeginsWith, pairingroutes::devicesPrefix }, gatewayOnly,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                // A DELETE on the bare prefix matches too, so removeDevice() can be handed an
                // empty id.
                return pairingroutes::removeDevice(std::string_view(request.path).substr(pairingroutes::devicesPrefix.size()),
                    services.pairingManager.get());
            }) },
        { { "GET", targetEquals, "/v1/agents" }, guarded,
            answers([](const RouteRequest&, const GatewayServices& services) { return agentsListResponse(services.agentRegistry.get(), listedModelChoice(services)); }) },
        { { "GET", targetEquals, "/v1/agents/background" }, guarded,
            answers([](const RouteRequest&, const GatewayServices& services) {
                return backgroundAgentsListResponse(services.agentRegistry.get());
            }) },
        { { "POST", targetEquals, "/v1/agents" }, guarded,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                // Judges the wanted model by what the model server's manager says, not by the
                // turns' cache that the list row reads through listedModelChoice().
                return agentCreateResponse(request.body, services.agentRegistry.get(), servableModels(services));
            }) },
        { { "GET", targetBeginsWith, "/v1/agents/" }, guarded,
            [](const RouteRequest& request, const GatewayServices& services) { return agentsRecentResponse(request, services.continuity); } },
        { { {}, targetBeginsWith, "/v1/agents/" }, guarded,
            [](const RouteRequest& request, const GatewayServices& services) {
                // Takes any method, GET included: a GET under this prefix that
                // agentsRecentResponse() leaves without an answer is tried here next.
                return agentBlockResponse(request, services.agentRegistry.get(), servableModels(services));
            } },
        { { "GET", targetBeginsWith, "/v1/agent/" }, guarded,
            [](const RouteRequest& request, const GatewayServices& services) { return agentViewBlockResponse(request, services.continuity); } },
        { { "GET", targetEquals, "/v1/memory/count" }, guarded,
            answers([](const RouteRequest&, const GatewayServices& services) {
                // A file the count reaches that cannot serve is no count of 0.
                static memory::ReachedBefore reachedBefore;
                // Both checks around the count are told which row they serve by this signature, so
                // it has to name the row's own method and target. It and reachedBefore are static
                // and so shared by all requests to this row; what reachedBefore holds carries over
                // from one count to the next.
                static const RouteSignature row { "GET", "/v1/memory/count" };
                // Looks before counting, so a file already known not to serve is named without the
                // index being asked.
                if (auto unserved = memoryanswer::unservedBefore(services.memoryRoutes.files, row, reachedBefore))
                    return convertHTTPResponse(*unserved);
                memory::ReachedFiles reached;
                auto count = memoryCountResponse(services.memoryIndex);
                // Looks again because the count itself may be what first reaches a file that
                // cannot serve. The number already taken is then dropped and the file's answer
                // goes out in its place.
                if (auto unserved = memoryanswer::unservedAfter(services.memoryRoutes.files, row, reachedBefore, reached))
                    return convertHTTPResponse(*unserved);
                return count;
            }) },
        { { "GET", targetEquals, "/v1/conversation/count" }, guarded,
            answers([](const RouteRequest&, const GatewayServices& services) {
                constexpr auto file = conversation::ConversationStoreNames::kDatabaseName;
                // Asked before the read too, so a store already known not to serve is named
                // without being counted.
                if (auto unserved = storeanswer::unservedStoreResponse(services.stores, file))
                    return *unserved;
                auto count = conversationCountResponse(services.conversationStore.get());
                // The read that first meets damage is answered with it, not as a bare failure.
                if (auto unserved = storeanswer::unservedStoreResponse(services.stores, file))
                    return *unserved;
                return count;
            }) },
        { { "GET", targetEquals, "/v1/tools" }, guarded,
            answers([](const RouteRequest&, const GatewayServices& services) { return toolsListResponse(toolHostOf(services), services.toolRegistry.get()); }) },
        { { "GET", targetBeginsWith, "/v1/tools/" }, guarded,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                // The match guarantees the ten characters that are cut off. "/v1/tools/art_render"
                // leaves "art_render", and "/v1/tools/" alone leaves an empty name for
                // toolDetailResponse() to answer.
                return toolDetailResponse(request.target.substr(toolsPrefixLength), toolHostOf(services), services.toolRegistry.get());
            }) },
        { { "POST", pathEquals, "/v1/mainline/tasks" }, guardedOwner,
            harness([](const RouteRequest& request, const GatewayServices&, const HarnessRouteServices& fleet) {
                return harnessResponseBytes(harnessroutes::handleEnqueueTask(request.body, fleet));
            }) },
        { { "GET", pathEquals, "/v1/mainline/tasks/pending" }, guarded,
            harness([](const RouteRequest& request, const GatewayServices&, const HarnessRouteServices& fleet) {
                // The caller names its instance in the query, so the id is read from the target,
                // which still has it. The status is fixed at 200 here, whatever body comes back.
                auto instanceID = harnessroutes::instanceIDFromQuery(request.target);
                return harnessResponseBytes({ 200, harnessroutes::handlePendingTasks(instanceID, instanceSecretOf(request), fleet) });
            }) },
        { { "POST", pathBeginsAndEnds, harnessroutes::tasksPrefix, "/claim" }, guarded,
            harness([](const RouteRequest& request, const GatewayServices&, const HarnessRouteServices& fleet) {
                // The suffix is written both in the row's match and here, and the two have to stay
                // the same for the id between prefix and suffix to be found.
                auto taskID = harnessroutes::extractCCTaskID(request.path, "/claim");
                if (taskID.empty())
                    return missingTaskID();
                return harnessResponseBytes(harnessroutes::handleClaimTask(
                    taskID, request.body, harnessroutes::instanceIDFromQuery(request.target), instanceSecretOf(request), fleet));
            }) },
        { { "POST", pathBeginsAndEnds, harnessroutes::tasksPrefix, "/result" }, guarded,
            harness([](const RouteRequest& request, const GatewayServices& services, const HarnessRouteServices& fleet) {
                auto taskID = harnessroutes::extractCCTaskID(request.path, "/result");
                if (taskID.empty())
                    return missingTaskID();
                // Also hands over the memory router's processExchange. This is the one fleet row
                // that uses the wider services; the others work from the fleet alone.
                return harnessResponseBytes(harnessroutes::handleSubmitResult(
                    taskID, request.body, instanceSecretOf(request), fleet, services.memoryRoutes.router.processExchange));
            }) },
        { { "GET", pathBeginsWith, harnessroutes::tasksPrefix }, guarded,
            harness([](const RouteRequest& request, const GatewayServices&, const HarnessRouteServices& fleet) {
                // Cut from the path, so a query does not become part of the id. Whatever else
                // follows the prefix does, further slashes included.
                auto taskID = request.path.substr(harnessroutes::tasksPrefix.size());
                if (taskID.empty())
                    return missingTaskID();
                return harnessResponseBytes(harnessroutes::handleGetTaskStatus(taskID, fleet));
            }) },
        { { "POST", pathEquals, "/v1/mainline/instances/register" }, gatewayOnly,
            harness([](const RouteRequest& request, const GatewayServices&, const HarnessRouteServices& fleet) {
                return harnessResponseBytes(harnessroutes::handleRegisterInstance(request.body, instanceSecretOf(request), fleet));
            }) },
        { { "DELETE", pathBeginsWith, harnessroutes::instancesPrefix }, gatewayOnly,
            harness([](const RouteRequest& request, const GatewayServices&, const HarnessRouteServices& fleet) {
                auto instanceID = request.path.substr(harnessroutes::instancesPrefix.size());
                return harnessResponseBytes(harnessroutes::handleUnregisterInstance(instanceID, instanceSecretOf(request), fleet));
            }) },
        { { "POST", pathBeginsAndEnds, harnessroutes::instancesPrefix, "/heartbeat" }, gatewayOnly,
            harness([](const RouteRequest& request, const GatewayServices&, const HarnessRouteServices& fleet) {
                std::string_view rest = request.path;
                rest.remove_prefix(harnessroutes::instancesPrefix.size());
                rest.remove_suffix(std::string_view("/heartbeat").size());
                return harnessResponseBytes(harnessroutes::handleInstanceHeartbeat(rest, instanceSecretOf(request), fleet));
            }) },
        { { "GET", pathEquals, "/v1/mainline/instances" }, gatewayOnly,
            harness([](const RouteRequest&, const GatewayServices&, const HarnessRouteServices& fleet) {
                return harnessResponseBytes({ 200, fleet.balancer->status() });
            }) },
        { { "PUT", pathEquals, "/v1/mainline/strategy" }, guarded,
            harness([](const RouteRequest& request, const GatewayServices&, const HarnessRouteServices& fleet) {
                return harnessResponseBytes(harnessroutes::handleSetStrategy(request.body, fleet));
            }) },
        // They type into a terminal: remote coding tasks, so a token for
        // every caller and no mesh node.
        { { "POST", pathEquals, "/v1/cc/live" }, owner,
            [](const RouteRequest& request, const GatewayServices& services) -> std::optional<ResponseBytes> {
                // Does not go through harness(), since it needs only its own service and not the
                // fleet. Without it the request goes on and ends in the unrouted answer, though a
                // caller the owner guard refuses is turned away before that.
                if (!services.liveRoute)
                    return std::nullopt;
                return harnessResponseBytes(services.liveRoute->handle(request.body));
            } },
        { { "POST", pathEquals, "/v1/cc/peer" }, owner,
            [](const RouteRequest& request, const GatewayServices& services) -> std::optional<ResponseBytes> {
                if (!services.peerRoute)
                    return std::nullopt;
                return harnessResponseBytes(services.peerRoute->handle(request.body));
            } },
        { { "POST", targetEquals, "/v1/foreman/tasks" }, owner,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                return foremanResponseBytes(foreman::foremanCreateTaskResponse(request.body, services.foremanRoutes));
            }) },
        { { "GET", targetBeginsWith, "/v1/foreman/tasks/" }, bearer,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                // Needs the slash after "tasks": "/v1/foreman/tasks/42" gives the id "42", while
                // "/v1/foreman/tasks?status=x" misses this row and is taken by the list row below.
                return foremanResponseBytes(
                    foreman::foremanGetTaskResponse(std::string_view(request.target).substr(foremanTasksPrefixLength), services.foremanRoutes));
            }) },
        { { "GET", pathEquals, "/v1/foreman/tasks" }, guarded,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                auto status = request.query.find("status");
                std::optional<std::string_view> filter;
                // No status in the query means no filter. A status that is there but empty is
                // passed on as an empty filter, which is not the same. The view points into
                // request.query, which outlives the call.
                if (status != request.query.end())
                    filter = status->second;
                return foremanResponseBytes(foreman::foremanListTasksResponse(services.foremanRoutes, filter));
            }) },
        { { "GET", targetEquals, "/v1/foreman/stats" }, guarded,
            answers([](const RouteRequest&, const GatewayServices& services) {
                return foremanResponseBytes(foreman::foremanStatsResponse(services.foremanRoutes));
            }) },
        { { "GET", targetEquals, "/v1/activity/agents" }, guarded,
            answers([](const RouteRequest&, const GatewayServices&) { return activityAgentsResponse(); }) },
        { { "GET", targetEquals, "/v1/activity/tasks" }, guarded,
            answers([](const RouteRequest&, const GatewayServices& services) { return activityTasksResponse(services.foreman.get()); }) },
        { { "GET", targetBeginsWith, "/v1/activity/brain-events" }, guarded,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                // The row matches by its beginning so that a query may follow, and the query is
                // where the starting point for the events is read from.
                return brainEventsResponse(activityFeedOf(services), brainEventsSince(request.query));
            }) },
        { { "POST", targetBeginsAndRestEnds, "/v1/activity/agents/", "/cancel" }, guarded,
            notWired("agent cancellation is not wired in this Desktop build") },
        { { "POST", targetBeginsAndRestEnds, "/v1/activity/tasks/", "/cancel" }, guarded,
            notWired("task cancellation is not wired in this Desktop build") },
        { { "POST", targetBeginsAndRestEnds, "/v1/activity/workflows/", "/cancel" }, guarded,
            notWired("workflow cancellation is not wired in this Desktop build") },
        { { "POST", targetBeginsAndRestEnds, "/v1/activity/jobs/", "/toggle" }, guarded,
            notWired("scheduled job toggle is not wired in this Desktop build") },
        { { "POST", targetEquals, "/v1/activity/clear-stale" }, guarded,
            notWired("clearing stale activity is not wired in this Desktop build") },
        { { "POST", targetEquals, "/v1/activity/kill-all" }, guarded,
            notWired("kill-all is not wired in this Desktop build") },
        // Companion, speech, creations and ffmpeg: every caller shows a token.
        { { "POST", pathEquals, "/v1/tts" }, bearer,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                return ttsSynthesisResponse(request.body, services.periphery.speech);
            }) },
        { { "POST", targetEquals, "/v1/desktop-mode/enter" }, bearer, companion(desktopModeEnterResponse) },
        { { "POST", targetEquals, "/v1/desktop-mode/exit" }, bearer, companion(desktopModeExitResponse) },
        { { "POST", targetEquals, "/v1/walkie-talkie/relay" }, bearer, companion(walkieTalkieRelayResponse) },
        { { "POST", targetEquals, "/v1/walkie-talkie/level" }, bearer, companion(walkieTalkieLevelResponse) },
        { { "GET", targetEquals, "/v1/desktop-mode/state" }, bearer, companion(desktopModeStateResponse) },
        { { "GET", targetEquals, "/v1/companion/modes" }, bearer, companion(companionModesResponse) },
        { { "PUT", targetEquals, "/v1/companion/modes" }, bearer, companion(companionModesUpdateResponse) },
        { { "GET", pathEquals, "/v1/creations/manifest" }, bearer,
            answers([](const RouteRequest&, const GatewayServices& services) {
                // A library that cannot serve is named, never listed as holding no pictures.
                if (auto unserved = storeanswer::unservedStoreResponse(services.stores, imagelibrary::ImageLibrary::kDatabaseName))
                    return *unserved;
                return creationsManifestResponse(services.periphery.creations.get());
            }) },
        { { "GET", pathEquals, "/v1/creations/item" }, bearer,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                return creationsItemResponse(request.target, services.periphery.creations.get());
            }) },
        { { "POST", targetEquals, "/v1/art/render" }, bearer,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                // The tool is named twice, here for the handler and at the end of the row for
                // walk()'s check of withheld tools. The two have to agree, or the check would be
                // made for another tool than the one that runs.
                return artToolResponse("art_render", "expected JSON {code, backend?, width?, height?, title?, tags?}", request, services);
            }), "art_render" },
        { { "POST", targetEquals, "/v1/art/iterate" }, bearer,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                return artToolResponse("art_iterate", "expected JSON {parent_uuid, code, title?, width?, height?}", request, services);
            }), "art_iterate" },
        { { "GET", pathEquals, "/v1/art/gallery" }, bearer, answers(artGalleryResponse), "art_gallery" },
        { { "POST", targetEquals, "/v1/art/export" }, bearer,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                return artToolResponse("art_export", "expected JSON {uuid}", request, services);
            }), "art_export" },
        { { "POST", targetEquals, "/v1/music" }, bearer,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                return musicGenerateResponse(request.body, services.music);
            }) },
        { { "POST", targetEquals, "/v1/art/video/extract" }, bearer, videoTool("video_extract_frames"), "video_extract_frames" },
        { { "POST", targetEquals, "/v1/art/video/preset" }, bearer, videoTool("video_apply_preset"), "video_apply_preset" },
        { { "POST", targetEquals, "/v1/art/video/reassemble" }, bearer, videoTool("video_reassemble"), "video_reassemble" },
        { { "POST", targetEquals, "/v1/art/video/animate" }, bearer, videoTool("video_animate_preset"), "video_animate_preset" },
        { { "POST", targetEquals, "/v1/art/video/animate/ebsynth" }, bearer, videoTool("video_animate_ebsynth"), "video_animate_ebsynth" },
        { { "POST", targetEquals, "/v1/art/video/animate/ebsynth/multi" }, bearer, videoTool("video_animate_ebsynth_multi"), "video_animate_ebsynth_multi" },
        { { "POST", targetEquals, "/v1/art/video/stylize/frame" }, bearer, videoTool("video_stylize_frame"), "video_stylize_frame" },
        { { "POST", targetEquals, "/v1/art/video/animate/generative" }, bearer, videoTool("video_animate_generative"), "video_animate_generative" },
        { { "GET", targetEquals, "/v1/art/video/ebsynth/status" }, bearer, videoTool("video_ebsynth_status", "{}"), "video_ebsynth_status" },
        { { "POST", targetEquals, "/v1/ffmpeg/exec" }, bearer,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                // Asked again for each request, so the binary may come or go while the brain runs.
                // A missing resolver gives nullopt, just as a resolver that finds nothing does,
                // and respond() is handed that as it is.
                auto binary = services.ffmpegBinaryResolver ? services.ffmpegBinaryResolver() : std::nullopt;
                if (!services.periphery.ffmpeg)
                    return jsonErrorResponse(503, "local_backend_unreachable");
                return services.periphery.ffmpeg->respond(request.body, binary, request.callerGone);
            }) },
        // Coding agents reach the tool catalogue here, with the per-launch
        // token or their task's own; the endpoint tells the two apart.
        { { "POST", targetEquals, MCPForgeEndpoint::path }, own,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                // Answers 503 instead of passing the request on, so a coding agent learns that the
                // endpoint is known but not available, and does not get the unrouted answer.
                if (!services.mcpForge)
                    return jsonErrorResponse(503, "mcp endpoint unavailable");
                return services.mcpForge->respond(request);
            }) },
        // Only a target this route parses is checked and answered; any other
        // goes on down the chain.
        { { "GET", targetBeginsWith, publishedmodulesroute::prefix }, own,
            [](const RouteRequest& request, const GatewayServices& services) -> std::optional<ResponseBytes> {
                if (!publishedmodulesroute::parsePath(request.target))
                    return std::nullopt;
                // The token is checked here and not by the row's guard because walk() judges the
                // guard before the handler: a bearer guard on the row would refuse callers for
                // targets that the parse above lets pass on.
                if (auto rejection = guardReject(RouteGuard::bearer, credentialsOf(request, services)))
                    return rejection;
                return publishedmodulesroute::response(request.target, services.publishedModulesRoot);
            } },
        // Memory in the "hybrid_v1" format, federation from paired peers and
        // the "/v1/memory/" family; each handler judges the caller's level.
        { { "POST", targetEquals, "/v1/retrieve" }, level,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                return memorycontextroutes::retrieve(request.body, levelOf(request), services.memoryContext);
            }) },
        { { "GET", targetEqualsOrQuery, "/v1/zuz/snapshot" }, level,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                // The tail's "/v1/zuz" row matches this target as well, and the federation targets
                // below. They reach their own handlers because the whole chain is walked before
                // the tail.
                return memorycontextroutes::snapshot(request.target, levelOf(request), services.memoryContext);
            }) },
        { { {}, targetBeginsWith, "/v1/zuz/federation/" }, level,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                return convertHTTPResponse(memoryfederationroutes::respond(memoryRequestOf(request), levelOf(request), services.memoryFederation));
            }) },
        // The count target is the gateway's own under every method.
        { { {}, targetBeginsWith, "/v1/memory/" }, level,
            [](const RouteRequest& request, const GatewayServices& services) -> std::optional<ResponseBytes> {
                // GET on this exact target was answered further up, so other methods arrive here;
                // they are passed on and end in the unrouted answer. The comparison includes the
                // query: "/v1/memory/count?x=1" is not equal and goes to memoryroutes.
                if (request.target == "/v1/memory/count")
                    return std::nullopt;
                auto level = levelOf(request);
                // Lifts a caller on this computer to meshNode for the few requests that
                // memoryroutes lists. The test with below() means a level is raised and not
                // lowered: an anonymous caller becomes meshNode, and one who already stands higher
                // keeps what the token gave. Only the local copy changes; request.accessLevel
                // stays as resolved.
                if (request.loopbackCaller && memoryroutes::answersThisComputerWithoutToken(request.method, request.path)
                    && memoryanswer::below(level, config::AccessLevel::meshNode))
                    level = config::AccessLevel::meshNode;
                return convertHTTPResponse(memoryroutes::respond(memoryRequestOf(request), level, services.memoryRoutes));
            } },
        { { "DELETE", targetEquals, "/v1/memory" }, level,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                // The row above needs the slash after "memory", so the bare target has a row of
                // its own. Here the level is used as resolved, without the lift for callers on
                // this computer.
                return convertHTTPResponse(memoryroutes::respond(memoryRequestOf(request), levelOf(request), services.memoryRoutes));
            }) },
    };
    return routes;
}

// The tail: memory routes judged by access level, the sync router and the
// web project files. Their owners add their rows here.
const std::vector<Route>& routeTail()
{
    using enum MatchKind;
    using enum RouteGuard;
    // A second table means that whoever asks about routes has to go through both, the chain first:
    // makeResponse(), routeGuard() and answersAtOnce() do so. A row added here loses to a chain
    // row that matches the same target and answers.
    static const std::vector<Route> routes {
        { { "GET", targetBeginsWith, webprojectfilesroute::prefix }, guarded,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                // GET and HEAD have a row each because the handler is told the method as a value
                // of its own and is not given the request.
                return webprojectfilesroute::response(request.target, webprojectfilesroute::Method::get, services.webProjectsRoot);
            }) },
        { { "HEAD", targetBeginsWith, webprojectfilesroute::prefix }, guarded,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                return webprojectfilesroute::response(request.target, webprojectfilesroute::Method::head, services.webProjectsRoot);
            }) },
        // The companion's sync routes check their callers themselves: a paired
        // phone's device token, not the gateway token, once pairing is installed.
        { { {}, pathBeginsWith, "/v1/sync/" }, own,
            [](const RouteRequest& request, const GatewayServices& services) -> std::optional<ResponseBytes> {
                if (!services.syncRouter)
                    return std::nullopt;
                // The router gets the caller's token together with the gateway token and the
                // verifier, since with an own guard the judging is left to it. Without a router
                // the request goes on to the rows below.
                return services.syncRouter->route(request.method, request.target, request.body, request.trust.bearer, services.gatewayToken,
                    services.tokenVerifier);
            } },
        // The library: "/v1/zuz" and its subpaths, judged by access level.
        { { {}, targetBeginsWith, "/v1/zuz" }, level,
            [](const RouteRequest& request, const GatewayServices& services) { return libraryRoute(request, services.library); } },
        // The structured memory engine, reached after every other route.
        { { {}, targetBeginsWith, "/memory/" }, level,
            [](const RouteRequest& request, const GatewayServices& services) {
                // This prefix starts at the root, so "/v1/memory/..." targets do not match it. The
                // engine gets the level and not the token, so it relies on walk() having resolved
                // it.
                return memoryengineroutes::respond(request.method, request.target, request.body, levelOf(request), services.memoryEngine);
            } },
    };
    return routes;
}

// Takes the request by value because walk() notes the access level in it. Both walks share that
// one copy, so what the chain resolved still holds in the tail.
ResponseBytes makeResponse(RouteRequest request, const GatewayServices& services)
{
    if (auto response = walk(routeChain(), request, services))
        return std::move(*response);
    if (auto response = walk(routeTail(), request, services))
        return std::move(*response);
    return unroutedAnswer(request);
}

RawHTTPResponse dispatchUnaryOverMesh(const MeshGatewayRequest& request, const std::string& meshAuthenticatedNodeID,
    const GatewayServices& services)
{
    // Goes straight to the tables without respond(), so neither the plain-port refusal nor the
    // pairing router comes into play. The node's id is put on the request and is what the guards
    // and the level then judge by. The headers are turned back into text so that the request is
    // built the same way as others.
    auto routeRequest = makeRouteRequest(request.method, request.path, request.body, headerBlockText(request), meshAuthenticatedNodeID, false);
    return meshAnswer(makeResponse(std::move(routeRequest), services));
}

// Says which stream a target names and what it needs, without running or refusing anything: the
// guard travels in the result and is not checked here. An empty result means the request is no
// stream.
std::optional<StreamRoute> matchStreamRoute(std::string_view method, std::string_view target, const GatewayServices& services)
{
    // The bus is captured by value, so this handler, unlike the chat one, does not refer back to
    // services. The test below first compares the beginning and then needs the parsed path to be
    // equal, so a query may follow, but a longer path that begins the same does not match.
    auto syncStream = [bus = services.turnEventBus](const StreamRequest& request, std::shared_ptr<StreamWriter> writer,
                          const ConnectionLimits& limits) { syncstreamroute::handle(request, std::move(writer), { bus, limits }); };
    // Paired devices reach the sync stream only with a token, even from this
    // machine: it carries every conversation.
    if (method == "GET" && target.starts_with(syncstreamroute::path) && syncstreamroute::parsePath(target).path == syncstreamroute::path)
        return StreamRoute { RouteGuard::bearer, syncStream, false,
            [bus = services.turnEventBus](const StreamRequest&) { return syncstreamroute::head(bus); } };
    // The whole target has to be equal, so a chat request with a query behind the path is not
    // taken as a stream.
    if (method == "POST" && target == chat::streamPath)
        return StreamRoute { RouteGuard::guarded, chatStreamHandler(services), true, {}, chat::streamHolds };
    // Without a hub the target is not a stream at all and the function returns nothing for it. The
    // task id is only tested here; the handler and the head are given the request itself.
    if (services.taskStreamHub && zurazirustreamroute::taskID(method, target)) {
        return StreamRoute { RouteGuard::guarded,
            [hub = services.taskStreamHub](const StreamRequest& request, std::shared_ptr<StreamWriter> writer, const ConnectionLimits& limits) {
                zurazirustreamroute::handle(request, std::move(writer), { hub, limits.taskStreamKeepAliveInterval, limits.taskStreamMaxDuration });
            },
            false, [hub = services.taskStreamHub](const StreamRequest& request) { return zurazirustreamroute::head(request, { hub }); } };
    }
    return std::nullopt;
}

// Owns the services that handlers and streams work from. Model choices and chat stream handlers
// refer into this copy, so the object has to outlive the requests and streams begun through it.
BrainRoutes::BrainRoutes(GatewayServices services)
    : m_services(std::move(services))
{
}

GatewayAccess BrainRoutes::access() const
{
    // Stays an empty function when the brain has no agent tokens, so the receiver has to test it
    // before calling. When set, it holds its own copy of the pointer and resolves the token at
    // each call, so it follows what the token store knows at that time.
    std::function<bool(std::string_view)> isAgentToken;
    if (auto tokens = m_services.agentTokens)
        isAgentToken = [tokens](std::string_view token) { return tokens->resolve(token).has_value(); };
    return GatewayAccess { m_services.gatewayToken, m_services.tokenVerifier, m_services.allowedOrigins, std::move(isAgentToken),
        m_services.plainPortRefusal };
}

// The order counts: first the refusal for callers on the plain port, then pairing, then the
// tables. Pairing requests on the plain port therefore meet the refusal before the pairing router
// can answer them.
std::string BrainRoutes::respond(RouteRequest request, const std::string& clientAddress) const
{
    const bool overTLS = request.transport == CallerTransport::tls;
    if (m_services.plainPortRefusal && !request.meshAuthenticatedNodeID && !overTLS) {
        // The owner's rows take the gateway token alone, which the TLS port
        // does not make safer to send than this port: no word to go there.
        auto refusal = m_services.plainPortRefusal(clientAddress, request.localAddress, request.path, request.trust);
        // routeGuard() gives nullopt for a target without a row, which also differs from
        // gatewayOnly, so such targets are refused too. For a gatewayOnly row such as POST
        // "/v1/mesh/stop" the refusal is dropped and the row's own guard decides further on.
        if (refusal && routeGuard(request) != RouteGuard::gatewayOnly)
            return std::move(*refusal);
    }
    // Matches whatever begins with "/pair". The owner's "/v1/pairing/" controls do not, so they
    // stay with the chain and its gatewayOnly rows.
    if (m_services.pairingRouter && !request.meshAuthenticatedNodeID && request.path.starts_with("/pair")) {
        // Asked before the router sees the request, so an attempt over the limit is not weighed
        // against a pairing code. The count goes by client address, not by token.
        if (overTLS && m_services.admitPairingAttempt && !m_services.admitPairingAttempt(clientAddress))
            return jsonErrorResponse(429, "too many pairing attempts from this address: wait a minute and try again");
        PairingHTTPRequest pairing { request.method, request.path, parseHeaders(request.headerText), request.body, clientAddress, request.trust.bearer };
        // A target the router does not know gives no answer and falls through to the tables, like
        // a request that has nothing to do with pairing.
        if (auto response = m_services.pairingRouter->handle(pairing))
            return encode(*response);
    }
    return makeResponse(std::move(request), m_services);
}

std::optional<StreamRoute> BrainRoutes::matchStream(std::string_view method, std::string_view target) const
{
    return matchStreamRoute(method, target, m_services);
}

// Gives the guard of the first row that matches, without running it. If that row's handler passes
// the request on, a later row may answer under another guard. The published modules prefix reads
// as own here, although its handler asks for a token itself.
std::optional<RouteGuard> BrainRoutes::routeGuard(const RouteRequest& request) const
{
    // Mirrors the branch in respond() that sends these paths to the pairing router before the
    // tables. The two tests of the path have to stay alike.
    if (m_services.pairingRouter && request.path.starts_with("/pair"))
        return RouteGuard::own;
    // Chain before tail, as in makeResponse(); the other way round could name a guard the request
    // does not meet first.
    for (const auto* routes : { &routeChain(), &routeTail() }) {
        for (const auto& route : *routes) {
            if (route.match.matches(request))
                return route.guard;
        }
    }
    return std::nullopt;
}

bool BrainRoutes::showsOwnDesktopSecret(const RequestTrust& trust) const
{
    // The program's own verifier knows the in-app token the desktop mints at
    // each launch; the gateway token, which other programs are given, is not it.
    if (!m_services.programTokenVerifier)
        return false;
    // The test of bearer comes first because the verifier is given the string itself, which a
    // request without a token does not have.
    return trust.bearer && m_services.programTokenVerifier(*trust.bearer);
}

// Ranks a caller by the token alone: owner, paired device or stranger. It refuses nobody and does
// not replace a row's guard. Someone with a wrong token is a stranger here, the same as someone
// with none.
net::CallerStanding BrainRoutes::poolStanding(const RequestTrust& trust, bool takesGatewayToken) const
{
    if (!trust.bearer || trust.bearer->empty())
        return net::CallerStanding::stranger;
    const auto& token = *trust.bearer;
    if (showsOwnDesktopSecret(trust))
        return net::CallerStanding::owner;
    const auto& gatewayToken = m_services.gatewayToken;
    // Counts only where the request takes the gateway token. With takesGatewayToken false the
    // right gateway token does not make an owner, and the caller is tried as a paired device next.
    // An empty configured token matches nobody, and the constant-time comparison does not show by
    // its duration how much of a guess was right.
    if (takesGatewayToken && gatewayToken && !gatewayToken->empty() && constantTimeEquals(token, *gatewayToken))
        return net::CallerStanding::owner;
    // Not verifyToken: that notes the device as seen, which may write its list.
    if (m_services.pairingManager && m_services.pairingManager->isAuthorized(token))
        return net::CallerStanding::device;
    return net::CallerStanding::stranger;
}

// True for health and for requests that no row matches, which get the unrouted answer without a
// handler being run. Health is tested first because its row stands in the chain, and the search
// below would otherwise say false for it.
bool BrainRoutes::answersAtOnce(const RouteRequest& request) const
{
    if (request.method == "GET" && request.path == "/v1/health")
        return true;
    // No row needs to match a pairing path for it to mean work, since the pairing router gets it
    // before the tables.
    if (m_services.pairingRouter && request.path.starts_with("/pair"))
        return false;
    auto matchedBy = [&request](const std::vector<Route>& routes) {
        return std::any_of(routes.begin(), routes.end(), [&request](const Route& route) { return route.match.matches(request); });
    };
    // A match is enough to say no, even if the row's handler would then pass the request on: the
    // handler would still have run.
    return !matchedBy(routeChain()) && !matchedBy(routeTail());
}

} // namespace kiv::brain
