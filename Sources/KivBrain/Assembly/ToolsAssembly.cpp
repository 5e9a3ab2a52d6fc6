#include "KivBrain/Assembly/ToolsAssembly.h"

#include "KivAppControl/KivAppControlTools.h"
#include "KivAppleApps/AppleNotesTools.h"
#include "KivAppleApps/CalendarTools.h"
#include "KivAppleApps/ClipboardTools.h"
#include "KivAppleApps/ContactsTools.h"
#include "KivAppleApps/DesktopControlTools.h"
#include "KivAppleApps/MailTools.h"
#include "KivAppleApps/MessagesTools.h"
#include "KivAppleApps/RemindersTools.h"
#include "KivAppleApps/ScreenTools.h"
#include "KivAppleApps/SystemTools.h"
#include "KivAppleApps/XTestInputInjector.h"
#include "KivBase/Environment.h"
#include "KivBrain/Assembly/CanvasAssembly.h"
#include "KivBrain/Assembly/StoreCatalogue.h"
#include "KivBrain/CodingAgents/Programs/TaskAgentTokens.h"
#include "KivBrain/Tools/AppForgeToolBridge.h"
#include "KivBrain/Tools/BrainToolBootstrap.h"
#include "KivBrain/Tools/TurnStopScope.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivBrain/Tools/TaskTools.h"
#include "KivBrain/Tools/ZuZTools.h"
#include "KivCanvas/CanvasTools.h"
#include "KivCodeIndex/CodeIndexTools.h"
#include "KivDidOdura/Tools/DidOduraTools.h"
#include "KivConfig/AppConfig.h"
#include "KivMemory/Index/MemoryIndexPorts.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivSQLite/StoreRegistry.h"
#include "KivShell/AsyncProcess.h"
#include "KivShell/CodeToolCalls.h"
#include "KivShell/GitToolCalls.h"
#include "KivShell/ShellTools.h"
#include "KivWebOps/GitHubReleaseStats.h"
#include "KivWebOps/WebOpsTools.h"
#include "KivWebDesigner/Tools/WebDesignerTools.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <filesystem>

namespace kiv::brain {

namespace {

// The canvas's artifacts go into this brain's semantic memory unless the
// program routes them elsewhere.
CanvasHookSinks canvasSinks(const BrainOptions& options, const std::shared_ptr<memory::MemoryIndexPorts>& memoryIndex)
{
    auto sinks = options.canvasSinks;
    if (!sinks.addToMemory && memoryIndex) {
        sinks.addToMemory = [memoryIndex](const ArtifactMemoryRecord& record) {
            memoryIndex->addWithEntities(record.text, record.category, record.source, record.importance, record.entities, record.timestamp);
        };
    }
    return sinks;
}

// The canvas tools over the program's one canvas, each store step a task on
// the canvas's main queue.
ToolFamily canvasToolFamily(const CanvasAssembly& canvas, const BrainOptions& options, notify::NotificationCenter& center)
{
    canvas::CanvasTools::Options toolOptions;
    toolOptions.store = canvas.store;
    toolOptions.mainQueue = canvas.mainQueue;
    toolOptions.center = &center;
    if (!options.videoFolder.empty())
        toolOptions.videoFolder = [folder = options.videoFolder] { return folder; };
    auto tools = std::make_shared<canvas::CanvasTools>(std::move(toolOptions));
    return { canvas::CanvasTools::toolNames(), [](const std::string& name) { return canvas::CanvasTools::definition(name); },
        [tools](const std::string& name, const ToolArguments& args) -> Expected<std::string> { return tools->execute(name, args); },
        true };
}

// The shell command tool, gated by the program's confirmer or, without one,
// by the switch as the program read it at start.
std::string homeFolder(const BrainShared& shared)
{
    return shared.environment.homeDirectory.empty() ? base::homeDirectory() : shared.environment.homeDirectory;
}

std::shared_ptr<shell::ShellTools> makeShellTools(BrainShared& shared, const BrainOptions& options, std::shared_ptr<shell::HostConfirmer> confirmer)
{
    auto tools = std::make_shared<shell::ShellTools>(shell::ShellToolsOptions {
        .homeDirectory = homeFolder(shared),
        .allowSwitch = shared.environment.shellAllow,
        // Its lines name the command, which may hold what the user keeps private.
        .log = [log = shared.log](std::string_view line) { log->emitDebug([line] { return std::string(line); }); },
        .confirmer = std::move(confirmer),
        .callStop = [] { return TurnStopScope::current(); } });
    if (options.shellConfirmer)
        tools->registerConfirmer(options.shellConfirmer);
    return tools;
}

// The git, code and release tools word a failure as an answer that opens with "Error".
Expected<std::string> failedWhenSaidSo(std::string answer)
{
    if (answer.starts_with("Error: ") || answer.starts_with("Error running "))
        return fail(std::move(answer));
    return answer;
}

ToolFamily shellToolFamily(std::shared_ptr<shell::ShellTools> tools)
{
    return { .toolNames = shell::ShellTools::toolNames(),
        .definition = [](const std::string& name) { return shell::ShellTools::definition(name); },
        .execute = [tools = std::move(tools)](const std::string& name, const ToolArguments& args) -> Expected<std::string> { return tools->execute(name, args); },
        .needs = { ToolNeed::programNamed(fmt::format("{}", fmt::join(shell::ShellTools::kShells, " or ")), [] { return shell::ShellTools::shellToRun().has_value(); }) } };
}

// The git tools; the ones that change a repository pass the shell's gate.
ToolFamily gitToolFamily(std::shared_ptr<shell::ShellTools> gate)
{
    auto tools = std::make_shared<shell::GitToolCalls>([gate = std::move(gate)](const std::string& command, const std::string& repository) {
        return gate->approval({ .question = "Run this git command?", .action = command, .place = repository });
    });
    return { .toolNames = shell::GitToolCalls::toolNames(),
        .definition = [](const std::string& name) { return shell::GitToolCalls::definition(name); },
        .execute = [tools](const std::string& name, const ToolArguments& args) { return failedWhenSaidSo(tools->execute(name, args)); },
        .errorsWorded = true,
        .needs = { ToolNeed::programNamed("git") } };
}

Severity severityOf(shell::ProjectIndexer::LogLevel level)
{
    switch (level) {
    case shell::ProjectIndexer::LogLevel::debug:
        return Severity::debug;
    case shell::ProjectIndexer::LogLevel::info:
        return Severity::info;
    case shell::ProjectIndexer::LogLevel::warn:
        return Severity::warn;
    case shell::ProjectIndexer::LogLevel::error:
        break;
    }
    return Severity::error;
}

// The code tools over the program's one project index.
ToolFamily codeToolFamily(const BrainShared& shared)
{
    auto indexer = std::make_shared<shell::ProjectIndexer>(
        [log = shared.log](shell::ProjectIndexer::LogLevel level, std::string_view line) { log->emit(severityOf(level), line); });
    auto tools = std::make_shared<shell::CodeToolCalls>(std::move(indexer));
    return { .toolNames = shell::CodeToolCalls::toolNames(),
        .definition = [](const std::string& name) { return shell::CodeToolCalls::definition(name); },
        .execute = [tools](const std::string& name, const ToolArguments& args) { return failedWhenSaidSo(tools->execute(name, args)); },
        .errorsWorded = true,
        .toolNeeds = { { "code_diff", { ToolNeed::programNamed("git") } } } };
}

// The code index tools over the program's one index file,
// <support>/code-index/index.sqlite, kept without backups since a refresh
// builds it again from the files; a refresh walks only the home folder and
// the sandbox paths the settings hold at the call.
ToolFamily codeIndexToolFamily(const BrainShared& shared)
{
    auto store = std::make_shared<codeindex::CodeIndexStore>(codeIndexPath(shared.layout));
    // Health reads the state of the last open; a file already there (or
    // something in its place) is opened now, so a bad one is named before a
    // tool first asks, while an absent one is left to be made at that use.
    const std::string name(codeindex::CodeIndexStore::kDefaultLocation);
    shared.stores->add(name, store->dbPath(), {}, [store] { return store->lastState(); });
    std::error_code unread;
    const auto folder = std::filesystem::path(store->dbPath()).parent_path();
    const bool present = std::filesystem::symlink_status(store->dbPath(), unread).type() != std::filesystem::file_type::not_found
        || (std::filesystem::exists(folder, unread) && !std::filesystem::is_directory(folder, unread));
    if (present)
        shared.stores->openOrWait(name, [store] { (void)store->initializeIfNeeded(); });
    auto tools = std::make_shared<codeindex::CodeIndexTools>(std::move(store),
        codeindex::CodeIndexTools::Options {
            .homeDirectory = homeFolder(shared), .sandboxPaths = [config = shared.appConfig.get()] { return config->sandboxPaths(); } });
    return { codeindex::CodeIndexTools::toolNames(), [](const std::string& name) { return codeindex::CodeIndexTools::definition(name); },
        [tools](const std::string& name, const ToolArguments& args) { return tools->execute(name, args); }, true };
}

Severity severityOf(webops::WebOpsLogLevel level)
{
    switch (level) {
    case webops::WebOpsLogLevel::debug:
        return Severity::debug;
    case webops::WebOpsLogLevel::info:
        return Severity::info;
    case webops::WebOpsLogLevel::warn:
        return Severity::warn;
    case webops::WebOpsLogLevel::error:
        break;
    }
    return Severity::error;
}

// The program's one web engine, writing its lines to the brain's log unless
// the program brings a logger of its own.
std::shared_ptr<webops::WebOpsTools> makeWebOpsTools(const BrainShared& shared, const BrainOptions& options)
{
    auto engineOptions = options.webSearch;
    if (!engineOptions.logger) {
        engineOptions.logger = [log = shared.log](std::string_view message, webops::WebOpsLogLevel level, std::string_view category) {
            log->emit(severityOf(level), fmt::format("[WebOps·{}] {}", category, message));
        };
    }
    return std::make_shared<webops::WebOpsTools>(std::make_shared<const webops::WebSearchEngine>(std::move(engineOptions)));
}

ToolFamily webOpsToolFamily(std::shared_ptr<webops::WebOpsTools> tools)
{
    return { .toolNames = webops::WebOpsTools::toolNames(),
        .definition = [](const std::string& name) { return webops::WebOpsTools::definition(name); },
        .execute = [tools = std::move(tools)](const std::string& name, const ToolArguments& args) -> Expected<std::string> {
            auto answer = tools->answer(name, args);
            if (answer.failed)
                return fail(std::move(answer.text));
            return std::move(answer.text);
        },
        .errorsWorded = true };
}

// The release download report, offered from its function-calling definition.
ToolFamily releaseStatsToolFamily()
{
    using webops::GitHubReleaseStats;
    auto stats = std::make_shared<GitHubReleaseStats>();
    auto definition = [](const std::string& name) -> std::optional<nlohmann::json> {
        if (name != GitHubReleaseStats::kToolName)
            return std::nullopt;
        return GitHubReleaseStats::toolDefinition().at("function");
    };
    auto execute = [stats](const std::string&, const ToolArguments& args) -> Expected<std::string> {
        auto text = [&args](const char* key) {
            auto found = args.find(key);
            return found != args.end() && found->second.is_string() ? found->second.get<std::string>() : std::string();
        };
        return failedWhenSaidSo(stats->stats(text("owner"), text("repo")));
    };
    return { .toolNames = { std::string(GitHubReleaseStats::kToolName) },
        .definition = std::move(definition),
        .execute = std::move(execute),
        .errorsWorded = true,
        .needs = { ToolNeed::programNamed("gh") } };
}

// A Mac app family over one driver for the life of the program; its
// refusals are sentences of its own.
template<typename Tools>
ToolFamily appleAppFamily(std::shared_ptr<Tools> tools, ToolNeed need)
{
    return { .toolNames = Tools::toolNames(),
        .definition = [](const std::string& name) { return Tools::definition(name); },
        .execute = [tools = std::move(tools)](const std::string& name, const ToolArguments& args) { return tools->execute(name, args); },
        .errorsWorded = true,
        .needs = { std::move(need) } };
}

// The Mac app families over the program's script runner, or over the one
// that answers that scripts cannot run here. What would create, change,
// delete or send asks the same confirmer as the shell.
void addAppleAppFamilies(ToolFamilies& families, const BrainShared& shared, const BrainOptions& options, std::shared_ptr<shell::HostConfirmer> confirmer)
{
    std::shared_ptr<appleapps::ScriptRunner> scripts = options.appleScripts;
    if (!scripts)
        scripts = std::make_shared<appleapps::UnavailableScriptRunner>();
    const appleapps::ActionApproval approval(std::move(confirmer));
    auto offer = [&]<typename Tools>(std::string label) {
        if (!families.contains(label))
            families.emplace(std::move(label), appleAppFamily(std::make_shared<Tools>(scripts, approval), ToolNeed::macApps()));
    };
    if (!families.contains("mail")) {
        families.emplace("mail",
            appleAppFamily(std::make_shared<appleapps::MailTools>(
                scripts, appleapps::MailToolsOptions { .approval = approval, .homeDirectory = homeFolder(shared), .dataDirectory = shared.layout.data }),
                ToolNeed::macApps()));
    }
    offer.operator()<appleapps::MessagesTools>("messages");
    offer.operator()<appleapps::CalendarTools>("calendar");
    offer.operator()<appleapps::RemindersTools>("reminders");
    offer.operator()<appleapps::ContactsTools>("contacts");
    offer.operator()<appleapps::AppleNotesTools>("apple_notes");
}

// $XDG_CACHE_HOME, else the cache folder in the home the program was given.
std::string cacheFolder(const BrainShared& shared)
{
    return base::xdgCacheHome(homeFolder(shared));
}

// The families over what only the desktop can do: the screen, the mouse and
// keyboard of the X display, the clipboard, and the system's opener and
// notifications. Input and opening pass the shell's gate.
void addDesktopFamilies(ToolFamilies& families, const BrainShared& shared, const BrainOptions& options, std::shared_ptr<shell::ShellTools> gate)
{
    auto ports = options.desktopPorts ? options.desktopPorts : std::make_shared<appleapps::DesktopPorts>();
    static const SteadyClock steadyClock;
    const Clock& clock = options.screenCaptureClock ? *options.screenCaptureClock : steadyClock;
    if (!families.contains("screen"))
        families.emplace("screen",
            appleAppFamily(std::make_shared<appleapps::ScreenTools>(std::make_shared<appleapps::ScreenDriver>(ports, clock, cacheFolder(shared))),
                ToolNeed::window()));
    if (!families.contains("desktop_control")) {
        auto driver = std::make_shared<appleapps::DesktopControlDriver>(std::make_shared<appleapps::XTestInputInjector>());
        auto approve = [gate, home = homeFolder(shared)](shell::ConfirmRequest request) {
            request.place = home;
            return gate->approval(request);
        };
        families.emplace("desktop_control", appleAppFamily(std::make_shared<appleapps::DesktopControlTools>(std::move(driver), approve), ToolNeed::window()));
    }
    if (!families.contains("clipboard"))
        families.emplace("clipboard", appleAppFamily(std::make_shared<appleapps::ClipboardTools>(ports), ToolNeed::window()));
    if (!families.contains("system")) {
        auto approve = [gate = std::move(gate), home = homeFolder(shared)](shell::ConfirmRequest request) {
            request.place = home;
            return gate->approval(request);
        };
        auto system = appleAppFamily(std::make_shared<appleapps::SystemTools>(appleapps::SystemToolsOptions { .ports = ports, .approve = approve }),
            ToolNeed::window());
        // Opening goes through xdg-open: a window without one that starts
        // cannot open anything.
        system.toolNeeds = { { "system_open", { ToolNeed::programNamed(std::string(appleapps::SystemTools::openProgram)) } } };
        families.emplace("system", std::move(system));
    }
}

// The families only the desktop brings (speech, app control, the module
// maker, the web designer), which a client may still name: where the
// desktop is missing they are declared by their names and their need of the
// window alone. The web designer's tools the desktop registers on the host
// itself, so only a program without the window declares them.
void declareDesktopOnlyFamilies(ToolFamilies& families, bool headless)
{
    if (headless && !families.contains("web_designer")) {
        std::vector<std::string> designer(webdesigner::WebDesignerTools::toolNames.begin(), webdesigner::WebDesignerTools::toolNames.end());
        families.emplace("web_designer", ToolFamily { .toolNames = std::move(designer), .needs = { ToolNeed::window() } });
    }
    static const std::vector<std::string> speech { "speak_text" };
    static const std::vector<std::string> forge = [] {
        auto names = didodura::DidOduraTools::toolNames();
        names.emplace_back(didodura::DidOduraTools::kFetchFromPeer);
        return names;
    }();
    for (const auto& [label, names] : { std::pair { "voice", &speech }, std::pair { "app_control", &appcontrol::KivAppControlTools::toolNames() },
             std::pair { "didodura", &forge } })
        if (!families.contains(label))
            families.emplace(label, ToolFamily { .toolNames = *names, .needs = { ToolNeed::window() } });
}

// The steps that need a feature of the program: the canvas's hooks and the coding agent's tool.
BrainToolBootstrap::Steps featureSteps(BrainShared& shared, const BrainOptions& options, BrainToolHost& host,
    const std::shared_ptr<TurnRunner>& turns, std::shared_ptr<CanvasHookSlots> canvasHooks, CanvasHookSinks sinks)
{
    BrainToolBootstrap::Steps steps;
    if (canvasHooks) {
        steps.wireCanvasHooks = [canvas = std::move(canvasHooks), sinks = std::move(sinks), turns] { wireCanvasHooks(*canvas, sinks, turns); };
    }
    if (options.codingAgent) {
        std::error_code error;
        EnricherRoots roots { base::homeDirectory(), std::filesystem::current_path(error) };
        steps.registerCodingAgentTool = [host = &host, log = shared.log, engine = options.codingAgent, roots, needs = options.codingAgentNeeds] {
            registerCodingAgentTool(*host, *log, engine, roots, needs);
        };
    }
    return steps;
}

} // namespace

ToolsAssembly::ToolsAssembly(BrainShared& shared, const BrainOptions& options, std::shared_ptr<TurnRunner> turns,
    std::shared_ptr<memory::MemoryIndexPorts> memoryIndex, std::shared_ptr<autonomy::TaskQueue> taskQueue, std::shared_ptr<const AgentRegistry> agents,
    const CanvasAssembly* canvas)
    : toolHost(std::make_unique<BrainToolHost>())
    , appForge(std::make_unique<DidOduraMCPBridge>())
    , hostConfirmer(std::make_shared<shell::HostConfirmer>())
    , shellTools(makeShellTools(shared, options, hostConfirmer))
    , webOps(makeWebOpsTools(shared, options))
    , m_turns(std::move(turns))
    , m_mcpToolDeadline(options.mcpToolDeadline)
    , m_notifications(shared.notifications)
{
    if (auto forge = options.toolFamilies.find("didodura"); forge != options.toolFamilies.end())
        appForge->install(forge->second);
    auto sinks = canvasSinks(options, memoryIndex);
    // The memory tools are always offered, over this brain's memory index.
    auto families = options.toolFamilies;
    if (!families.contains("zuz"))
        families.emplace("zuz", zuzToolFamily(std::move(memoryIndex)));
    if (!families.contains("webops"))
        families.emplace("webops", webOpsToolFamily(webOps));
    if (!families.contains("release_stats"))
        families.emplace("release_stats", releaseStatsToolFamily());
    if (!families.contains("shell"))
        families.emplace("shell", shellToolFamily(shellTools));
    if (!families.contains("git"))
        families.emplace("git", gitToolFamily(shellTools));
    if (!families.contains("code_index"))
        families.emplace("code_index", codeIndexToolFamily(shared));
    if (!families.contains("code"))
        families.emplace("code", codeToolFamily(shared));
    if (taskQueue && !families.contains("tasks"))
        families.emplace("tasks", taskToolFamily(std::move(taskQueue), std::move(agents)));
    if (canvas && !families.contains("canvas"))
        families.emplace("canvas", canvasToolFamily(*canvas, options, *shared.notifications));
    addAppleAppFamilies(families, shared, options, hostConfirmer);
    addDesktopFamilies(families, shared, options, shellTools);
    declareDesktopOnlyFamilies(families, options.headless);
    std::shared_ptr<CanvasHookSlots> canvasHooks = canvas ? canvas->hooks : nullptr;
    toolBootstrap = std::make_unique<BrainToolBootstrap>(
        *toolHost, *shared.log, shared.localOnlyMode(), std::move(families), featureSteps(shared, options, *toolHost, m_turns, std::move(canvasHooks), std::move(sinks)),
        ToolSurroundings { .window = !options.headless, .macApps = options.appleScripts != nullptr });
}

ToolsAssembly::~ToolsAssembly() = default;

void ToolsAssembly::start()
{
    toolBootstrap->observeLocalOnlyMode(*m_notifications);
    toolBootstrap->registerBuiltins();
}

void ToolsAssembly::offerRoutes(GatewayServices& services) const
{
    services.toolHost = toolHost.get();
    // The foreman has offered its routes by now, the agents' tokens with them.
    services.mcpForge = std::make_shared<MCPForgeEndpoint>(*toolHost, m_turns, m_mcpToolDeadline,
        MCPForgeCallers { .agentTokens = services.agentTokens, .forgeBridge = appForge.get() });
}

} // namespace kiv::brain
