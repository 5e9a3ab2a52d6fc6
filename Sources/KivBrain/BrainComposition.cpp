/*
 * Builds a brain by making its assemblies one after another in a single BrainContext, each
 * borrowing from those made before it. Two sets of options run through the work: `options` stays
 * as the caller gave it, while `completed` is a copy that gathers the default engine, tool
 * families and sinks as the assemblies behind them come into being. A default only fills a gap, so
 * whatever the caller brought wins. Where two assemblies need each other, the later one is
 * attached to the earlier by a separate call once both exist.
 */
#include "KivBrain/BrainComposition.h"

#include "KivBrain/Assembly/MemoryLabAssembly.h"
#include "KivBrain/Assembly/ToolsAssembly.h"
#include "KivWebOps/WebOpsTools.h"
#include "KivAutonomy/ShutdownCoordinator.h"
#include "KivShell/ShellTools.h"

#include "KivBrain/Assembly/CodingAgentAssembly.h"
#include "KivBrain/Gateway/GatewayServer.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/CodingAgents/Fleet/HarnessFleet.h"
#include "KivBrain/CodingAgents/Programs/ClaudeCodeEngine.h"
#include "KivBrain/CodingAgents/Programs/ZuraziruLauncher.h"
#include "KivBrain/CodingAgents/Tools/HarnessTools.h"
#include "KivBrain/CodingAgents/Tools/ZuraziruLoopTools.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBrain/Routes/AgentRoutes.h"
#include "KivBrain/TurnRunner.h"
#include "KivMemory/Consolidation/ZuZDistillation.h"
#include "KivMemory/MemoryStores.h"
#include "KivMemory/VectorMemory.h"
#include "KivModXPC/ModuleHosts.h"
#include "KivBrain/Mesh/PairedMeshTrust.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivPairing/KeychainSealedStore.h"

#include "KivBase/DebugTrace.h"
#include "KivBase/Environment.h"

#include <chrono>
#include <functional>
#include <filesystem>
#include <string>

namespace kiv::brain {

namespace {

// The time allowed to the shutdown step that stops the module hosts.
constexpr std::chrono::seconds moduleHostsStopTimeout { 5 };

// The researcher searches and reads through the web tools' engine, unless
// the options bring ports of their own; in local-only mode a port answers
// as a brain without web access does.
WebResearchPorts researchPorts(WebResearchPorts given, const ToolsAssembly& tools, std::function<bool()> localOnly)
{
    // Each port is filled on its own, so a caller may bring a search and still get the tools'
    // fetch. The local-only question is asked on every request, so a change of mode takes effect
    // without composing again.
    if (!given.search)
        given.search = [search = tools.webOps->researchSearch(), localOnly](const std::string& query, int) {
            return localOnly() ? "Web search failed. No results found for: " + query : search(query);
        };
    if (!given.fetch)
        given.fetch = [fetch = tools.webOps->researchFetch(), localOnly](const std::string& url, int) {
            return localOnly() ? std::string("Fetch failed: web access is not set up") : fetch(url);
        };
    return given;
}

} // namespace

std::shared_ptr<modxpc::ModuleHosts> makeModuleHosts(const BrainEnvironment& environment)
{
    // The logs go to the folder that holds the trace file: a trace at "/x/logs/trace.log" gives
    // "/x/logs".
    auto logs = std::filesystem::path(base::DebugTrace::defaultPath()).parent_path().string();
    return std::make_shared<modxpc::ModuleHosts>(
        modxpc::ModuleHosts::Settings { modxpc::ModuleHosts::locateBinary(environment.modhostBinary), std::move(logs) });
}

Expected<std::unique_ptr<BrainContext>> composeBrain(const BrainOptions& options)
{
    auto context = std::make_unique<BrainContext>();
    // A program that hosts the brain brings the pieces it shares with it.
    context->shared = options.shared ? options.shared : std::shared_ptr<BrainShared>(BrainShared::open(options));
    auto& shared = *context->shared;
    context->models = std::make_unique<ModelAssembly>(shared);
    // The only step here that passes an error back; the half-made context is then destroyed on
    // return.
    context->memory = KIV_TRY(MemoryAssembly::open(shared, *context->models));
    // Recall needs the hot set first: it loads while the rest is made and started.
    context->memory->startHotSetLoad();
    context->foreman = std::make_unique<ForemanAssembly>(shared, options);
    // The "zuraziru" tool runs the selected coding agent unless the options bring an engine.
    auto completed = options;
    // The brain's own engine hands every run the program's tools, whose
    // client the agent starts with node; the harness workers run that engine.
    const auto node = ToolNeed::programNamed("node", [probe = context->foreman->codingAgents->nodeProbe] { return probe->isAvailable(); });
    // The node requirement goes only with the brain's own engine; an engine from the options is
    // taken without it.
    if (!completed.codingAgent) {
        completed.codingAgent = context->foreman->codingAgents->engine;
        completed.codingAgentNeeds.push_back(node);
    }
    auto harness = HarnessTools::family(context->foreman->harnessTools);
    harness.needs.push_back(node);
    // try_emplace leaves an existing entry alone, so a "harness" family from the options stays and
    // this one is dropped. The same holds for each family added this way below.
    completed.toolFamilies.try_emplace("harness", std::move(harness));
    completed.toolFamilies.try_emplace("zuraziru_loop", ZuraziruLoopTools::family(context->foreman->loopTools));
    // Takes a plain pointer to the memory's tags, so the memory must be made first and outlive
    // this assembly; the member order of BrainContext sees to the latter.
    context->continuity
        = std::make_unique<ContinuityAssembly>(shared, context->memory->embeddingSettingsFile(), context->memory->vectorMemory->tags.get());
    context->chat = std::make_unique<ChatAssembly>(shared, completed);
    // The foreman had to exist before the chat, whose options name its engine, so the chat's mode
    // and turn events reach it only now.
    context->foreman->attachDesktop(context->chat->desktopMode);
    context->foreman->codingAgents->recordTurnsFrom(*context->chat->turnEvents);
    // The memory opens in stages: distillation needs the chat's conversation store and
    // consciousness the continuity stream, neither of which existed when the memory was opened.
    context->memory->openDistillation(context->chat->conversationStore, options.scheduler);
    context->memory->openConsciousness(context->continuity->stream.get(), options.scheduler);
    context->canvas = std::make_unique<CanvasAssembly>(shared, options);
    context->autonomy = std::make_unique<AutonomyAssembly>(shared, context->memory->memoryIndex);
    context->media = std::make_unique<MediaAssembly>(shared, options);
    context->media->attachCreationsList(options.creationsList, *context->canvas);
    // The sink and the library come from the media assembly, so they can be filled in only now,
    // and must be before `completed` goes to the art, the tools and the gateway.
    if (!completed.canvasSinks.registerCreation)
        completed.canvasSinks.registerCreation = context->media->creationSink();
    if (!completed.imageLibrary)
        completed.imageLibrary = context->media->creationsLibrary();
    completed.toolFamilies.try_emplace("image_gen", context->media->imageToolFamily(context->canvas.get()));
    completed.toolFamilies.try_emplace("music", context->media->musicToolFamily(context->canvas.get()));
    completed.toolFamilies.try_emplace("runway", context->media->runwayToolFamily(context->canvas.get()));
    // Art reads the options first and then adds its own families to the same map, in time for the
    // tools assembly.
    context->art = std::make_unique<ArtAssembly>(shared, completed, *context->media, context->canvas.get());
    context->art->offerFamilies(completed.toolFamilies);
    // The model in use is given as a function, so it is looked up when asked for and follows a
    // later change of agent.
    completed.toolFamilies.try_emplace("memory_research",
        MemoryLabAssembly::toolFamily(shared, *context->memory, *context->autonomy->shutdown, options.scheduler,
            { .localModelInUse = [registry = context->chat->agentRegistry,
                                     mode = context->chat->desktopMode] { return newAgentModel(registry.get(), mode); },
                .installed = installedModelNames(context->models->ollama) }));
    // Made after the last family has been added to `completed`; a family added below this line
    // would come too late for this constructor.
    context->tools = std::make_unique<ToolsAssembly>(shared, completed, context->chat->turns, context->memory->memoryIndex,
        context->autonomy->taskQueue, context->chat->agentRegistry, context->canvas.get());
    // The researcher belongs to autonomy but searches through the tools' web engine, so it joins
    // only once the tools exist.
    context->autonomy->addWebResearcher(shared,
        { researchPorts(options.webResearch, *context->tools, shared.localOnlyMode()), context->memory->stores->zuz.get(),
            context->models->ollama->activeModel(), shared.endpoints.ollamaBaseURL, options.scheduler });
    context->periphery = std::make_unique<PeripheryAssembly>(shared, completed);
    // Borrows the periphery's mesh status and the memory's federation trust, so both come first.
    context->mesh = std::make_unique<MeshAssembly>(shared, *context->periphery->meshStatus, *context->memory->federationTrust,
        MeshAssembly::Options { options.meshDiscovery, options.tailscaleToolLocations });
    context->pairing = std::make_unique<PairingAssembly>(shared, completed);
    // Pairing is made after the mesh, so its manager is handed over here. The owner file is looked
    // for from the parent of the support folder and read through the sealed store.
    context->mesh->acceptInvitesOver(context->pairing->manager);
    context->mesh->trustPairedDevicesOf(context->pairing->manager,
        ownerFileCandidates(std::filesystem::path(shared.layout.support).parent_path()),
        [sealed = context->pairing->sealed.get()](const std::filesystem::path& file) { return sealed->read(file.string()); });
    // The id is asked of the runtime at each call, and an empty one is told as no id.
    context->pairing->localMeshNodeID.set([runtime = context->mesh->runtime.get()]() -> std::optional<std::string> {
        auto id = runtime->myNodeID();
        return id.empty() ? std::nullopt : std::optional(id);
    });
    context->moduleHosts = options.moduleHosts ? options.moduleHosts : makeModuleHosts(shared.environment);
    // Module code may still be writing through the brain: it ends first, while the gateway is open.
    context->autonomy->shutdown->onShutdown("Module hosts", moduleHostsStopTimeout,
        [hosts = context->moduleHosts](std::stop_token) { hosts->stopAll(); });
    // Comes last because its sources are references to eleven assemblies, all of which must exist
    // by now.
    context->gateway = std::make_unique<GatewayAssembly>(shared, completed,
        GatewayAssembly::Sources { *context->models, *context->memory, *context->foreman, *context->continuity, *context->chat,
            *context->tools, *context->periphery, *context->autonomy, *context->media, *context->pairing, *context->mesh });
    // The gateway borrows the mesh and the mesh answers through the gateway's server, so this link
    // can be made only after both.
    context->mesh->answerPeersThrough(*context->gateway->server);
    return context;
}

} // namespace kiv::brain
