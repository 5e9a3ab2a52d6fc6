/*
 * Makes the lab's tools, its knob search and their shutdown step over a memory assembly that is
 * already built. toolFamily puts the loop and the tools into one shared MemoryLab, which both the
 * shutdown step and the returned tool call hold, so it lives until the last of them is gone. The
 * lab only borrows the memory's index, feed, graph and settings, so the memory assembly and
 * BrainShared must outlive it, and the index, sync feed and retriever settings must exist before
 * the call.
 */
#include "KivBrain/Assembly/MemoryLabAssembly.h"

#include "KivAutonomy/ShutdownCoordinator.h"
#include "KivBase/Environment.h"
#include "KivBase/ThreadScheduler.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Assembly/MemoryAssembly.h"
#include "KivMemory/Army/WorkerModelResolver.h"
#include "KivMemory/Vector/MemorySyncFeed.h"
#include "KivMemory/VectorMemory.h"
#include "KivMemoryLab/ResearchLoop.h"
#include "KivMemoryLab/Tools/MemoryResearchTools.h"
#include "KivReranker/LlamaServerReranker.h"
#include "KivShell/AsyncProcess.h"

#include <filesystem>

#include <unistd.h>

namespace kiv::brain {

namespace {

constexpr std::chrono::seconds researchStopTimeout { 5 };

// The lab's services, alive while its tools are.
struct MemoryLab {
    using ToolServices = std::function<memorylab::MemoryResearchTools::Services(memorylab::ResearchLoop&, std::stop_token quitting)>;

    // Members are made in the order they are declared, so `quitting` and `loop` already exist when
    // toolServices receives them. Declaring `tools` above either one would hand out an object not
    // yet made.
    MemoryLab(std::shared_ptr<Scheduler> pauses, memorylab::ResearchLoop::Services loopServices, const ToolServices& toolServices)
        : timing(std::move(pauses))
        , loop(std::move(loopServices))
        , tools(toolServices(loop, quitting.get_token()))
    {
    }

    std::shared_ptr<Scheduler> timing;
    // Raised by the shutdown step; the tools' evaluations end at it.
    std::stop_source quitting;
    memorylab::ResearchLoop loop;
    // Last on purpose: it is destroyed first, while the loop and the stop source it was given
    // still exist.
    memorylab::MemoryResearchTools tools;
};

constexpr std::string_view llamaServerProgram = "llama-server";

std::optional<std::string> executableIn(const std::string& folder, std::string_view name)
{
    auto candidate = (std::filesystem::path(folder) / name).string();
    // The empty-folder test matters because the candidate would then be the bare program name,
    // which `access` looks up in the working directory.
    return !folder.empty() && ::access(candidate.c_str(), X_OK) == 0 ? std::optional(candidate) : std::nullopt;
}

// llama-server as this machine has it: the setting when given, else the
// program on PATH, else the setup model's runtime folder; the reranker's
// fixed default otherwise (absent here, so the reranked score reports it).
reranker::LlamaServerReranker::Options llamaServerOptions(
    const defaults::UserDefaults& settings, const std::string& home, const std::optional<std::string>& setupBinDirectory)
{
    auto options = reranker::LlamaServerReranker::Options::fromSettings(settings, home);
    // A non-empty setting wins without a check that the program is there; an empty one counts as
    // not set.
    if (auto set = settings.stringForKey(reranker::LlamaServerReranker::llamaServerPathKey); set && !set->empty())
        return options;
    if (auto found = shell::AsyncProcess::findOnPath(std::string(llamaServerProgram)))
        return options.llamaServerPath = *found, options;
    if (auto found = executableIn(setupBinDirectory.value_or(""), llamaServerProgram))
        options.llamaServerPath = *found;
    return options;
}

} // namespace

ToolFamily MemoryLabAssembly::toolFamily(const BrainShared& shared, MemoryAssembly& memoryAssembly, autonomy::ShutdownCoordinator& shutdown,
    std::shared_ptr<Scheduler> timing, Models models)
{
    auto& vector = *memoryAssembly.vectorMemory;
    memorylab::LabMemory lab { *memoryAssembly.memorySyncFeed, *vector.index };
    memorylab::LabLayout layout { shared.layout.support };
    if (!timing)
        timing = std::make_shared<ThreadScheduler>();
    const auto home = shared.environment.homeDirectory.empty() ? base::homeDirectory() : shared.environment.homeDirectory;
    // May be null; the retrieval model is then answered as none.
    auto* workers = memoryAssembly.workerModels.get();
    // The by-reference lambda runs only inside the MemoryLab constructor. The closures it returns
    // live on in the tools, so they capture copies, or pointers to things that outlive the lab.
    auto made = std::make_shared<MemoryLab>(timing,
        memorylab::ResearchLoop::Services { .memory = lab, .layout = layout, .ollamaBaseURL = shared.endpoints.ollamaBaseURL, .scheduler = timing },
        [&](memorylab::ResearchLoop& loop, std::stop_token quitting) {
            return memorylab::MemoryResearchTools::Services {
                .memory = lab,
                .graph = vector.graph.get(),
                .retrieverConfig = *vector.retrieverConfig,
                .loop = loop,
                .layout = layout,
                .ollamaBaseURL = shared.endpoints.ollamaBaseURL,
                .localModelInUse = models.localModelInUse,
                .installedModels = models.installed,
                .retrievalModel = [workers]() { return workers ? workers->resolve(memory::WorkerRole::retrieval) : std::nullopt; },
                .llamaServerOptions = [settings = &shared.settings, home, setupBin = shared.environment.setupBrainBinDirectory] {
                    // Worked out at each call, so a changed setting or a newly installed program
                    // counts without remaking the lab.
                    return llamaServerOptions(*settings, home, setupBin);
                },
                .quitting = std::move(quitting),
            };
        });
    shutdown.onShutdown("Memory research loop", researchStopTimeout, [made](std::stop_token) {
        // Both stop requests come before the join, which would otherwise wait on work nobody had
        // told to end.
        made->quitting.request_stop();
        made->loop.stop();
        made->loop.join();
    });
    return { memorylab::MemoryResearchTools::toolNames(), [](const std::string& name) { return memorylab::MemoryResearchTools::definition(name); },
        [made](const std::string& name, const ToolArguments& args) -> Expected<std::string> {
            // Every answer of these tools that did their work is a JSON
            // object; a refusal or failure is the tool's sentence.
            auto answer = made->tools.execute(name, args);
            // Only the first character decides: an answer starting with a brace is passed on,
            // while a plain sentence or an empty text becomes the error.
            if (!answer.starts_with('{'))
                return fail(std::move(answer));
            return answer;
        },
        true };
}

} // namespace kiv::brain
