#include "KivDesktop/Forge/ForgeAssembly.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/KIVLog.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivDesktop/Forge/DesktopModules.h"
#include "KivDesktop/Forge/ModuleMakerTools.h"
#include "KivDesktop/Hosts/DesktopBridges.h"
#include "KivDidOdura/Drafts/ModuleDraftStore.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivDidOdura/ModuleDirectories.h"
#include "KivDidOdura/Tools/DidOduraTools.h"
#include "KivKeychain/Keychain.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdio>

namespace kiv::desktop {

namespace {

// The shell's "make a module" makes a real draft in the forge's store.
class ForgeDrafts final : public ModuleDraftStore {
public:
    explicit ForgeDrafts(didodura::ModuleForgeServices& forge)
        : m_forge(forge)
    {
    }

    void create(const std::string& name, const std::optional<std::string>& targetAppId, const std::optional<std::string>& fromCanvasHTML) override
    {
        auto& store = m_forge.draftStore();
        auto made = fromCanvasHTML ? store.create(name, targetAppId, *fromCanvasHTML) : store.create(name, targetAppId);
        if (!made)
            base::KIVLog::error("the module draft \"" + name + "\" could not be made: " + made.error().message, "Kiv");
    }

private:
    didodura::ModuleForgeServices& m_forge;
};

// The dock's draft removal reaches the same store.
class ForgeDraftList final : public ModuleDrafts {
public:
    explicit ForgeDraftList(didodura::ModuleForgeServices& forge)
        : m_forge(forge)
    {
    }

    std::vector<Draft> drafts() const override
    {
        std::vector<Draft> listed;
        for (const auto& draft : m_forge.draftStore().drafts())
            listed.push_back({ draft.id.text(), draft.targetAppId });
        return listed;
    }

    void remove(const std::string& draftID) override
    {
        if (auto id = Uuid::parse(draftID))
            (void)m_forge.draftStore().deleteDraft(*id);
    }

private:
    didodura::ModuleForgeServices& m_forge;
};

} // namespace

ForgeAssembly::ForgeAssembly(DesktopCore& core, const ShellParts& shell)
    : m_core(core)
    , m_shell(shell)
{
    m_forge = std::make_unique<didodura::ModuleForgeServices>(didodura::ModuleForgeServices::Dependencies {
        .draftsDirectory = core.layout.moduleDraftsDirectory(),
        .publishedModulesDirectory = core.layout.publishedModulesDirectory(),
        .dataDirectory = core.layout.data,
        .publishedModulesOverride = core.options.publishedModulesOverride,
        .keychain = *core.shared->keychain,
        .scan = {},
        .now = core.options.wallClock,
    });
    m_evalBridge = std::make_unique<ModEvalBridge>(core.center);
    m_drafts = std::make_unique<ForgeDrafts>(*m_forge);
    m_draftList = std::make_unique<ForgeDraftList>(*m_forge);
    makeTools();
    makeModules();
    addBrainPorts();
    core.hooks.afterFirstFrame.push_back([this] { reloadModules(); });
    core.hooks.quitSteps.push_back([this] { stopModules(); });
}

ForgeAssembly::~ForgeAssembly()
{
    stopModules();
    appkit::KivAppRegistry::setShared(nullptr);
    appcontrol::KivControlRegistry::setShared(nullptr);
}

// The forging view's state is set by the root before the windows are made.
ShellModulePorts ForgeAssembly::ports()
{
    const auto& services = m_core.options.services;
    return { *services.forging, services.modEval ? *services.modEval : *m_evalBridge, *m_drafts };
}

// Each port is the service of one tool; an empty one makes its tool say it
// is not available in this build. The module tools are reached when called,
// and are missing when the program was handed a loader of its own.
void ForgeAssembly::makeTools()
{
    m_makerTools = std::make_unique<ModuleMakerTools>(ModuleMakerTools::Dependencies {
        .mainQueue = m_core.mainQueue,
        .scheduler = m_core.scheduler,
        .center = m_core.center,
        .drafts = m_forge->draftStore(),
        .controls = m_core.controls,
        .quarantineDirectory = didodura::ModuleDirectories::resolve(m_core.layout).storeQuarantine,
        .installed = [this] { return m_modules ? m_modules->loader().installed() : std::vector<didodura::InstalledModule> {}; } });
    auto* maker = m_makerTools.get();
    didodura::DidOduraToolPorts ports;
    auto port = [this](std::string_view name, auto tool) -> didodura::DidOduraToolPorts::Port {
        return [this, name = std::string(name), tool](const nlohmann::json& arguments) -> Expected<std::string> {
            if (!m_modules)
                return fail(name + ": not available in this build.");
            return tool(*m_modules, arguments);
        };
    };
    ports.forgeInstall = port("forge_install", [](DesktopModules& modules, const nlohmann::json& a) { return modules.installTools().install(a); });
    ports.forgeInstallStatus
        = port("forge_install_status", [](DesktopModules& modules, const nlohmann::json& a) { return modules.installTools().installStatus(a); });
    ports.forgeUninstall = port("forge_uninstall", [](DesktopModules& modules, const nlohmann::json& a) { return modules.installTools().uninstall(a); });
    ports.forgeInstalledList
        = port("forge_installed_list", [](DesktopModules& modules, const nlohmann::json& a) { return modules.installTools().installedList(a); });
    ports.forgePublishedFiles
        = port("forge_published_files", [](DesktopModules& modules, const nlohmann::json& a) { return modules.publishedTools().publishedFiles(a); });
    ports.forgePublishedRead
        = port("forge_published_read", [](DesktopModules& modules, const nlohmann::json& a) { return modules.publishedTools().publishedRead(a); });
    ports.forgePublishedPatch
        = port("forge_published_patch", [](DesktopModules& modules, const nlohmann::json& a) { return modules.publishedTools().publishedPatch(a); });
    ports.modEval = [maker](const nlohmann::json& arguments) { return maker->modEval(arguments); };
    ports.modOpen = [maker](const nlohmann::json& arguments) { return maker->modOpen(arguments); };
    ports.forgeFetchFromPeer = [maker](const nlohmann::json& arguments) { return maker->fetchFromPeer(arguments); };
    m_tools = std::make_unique<didodura::DidOduraTools>(didodura::DidOduraTools::Dependencies {
        .forge = *m_forge, .mainQueue = m_core.mainQueue, .notifications = m_core.center, .trace = &m_core.trace, .ports = std::move(ports) });
}

// A module's entry takes no arguments: the registries it registers with are
// reached through their process-wide accessors, set here once.
void ForgeAssembly::makeModules()
{
    appkit::KivAppRegistry::setShared(&m_shell.registry);
    appcontrol::KivControlRegistry::setShared(&m_core.controls);
    if (m_core.options.services.moduleLoader) {
        m_loader = m_core.options.services.moduleLoader;
        return;
    }
    m_modules = std::make_unique<DesktopModules>(DesktopModules::Dependencies { .layout = m_core.layout,
        .registry = m_shell.registry,
        .trace = m_core.trace,
        .forge = *m_forge,
        .mainQueue = m_core.mainQueue,
        .center = m_core.center,
        .dock = m_core.dock,
        .homeDirectory = m_core.homeDirectory(),
        .now = m_core.options.wallClock,
        .hosts = *m_core.moduleHosts });
    m_loader = m_modules.get();
}

// Called on the custody's thread once the program runs; the loader and the
// registry outlive the brain.
void ForgeAssembly::addBrainPorts()
{
    auto* tools = m_tools.get();
    m_core.brainOptions.toolFamilies.emplace("didodura",
        brain::ToolFamily { didodura::DidOduraTools::toolNames(), [tools](const std::string& name) { return tools->definition(name); },
            [tools](const std::string& name, const brain::ToolArguments& args) -> Expected<std::string> {
                return tools->execute(name, nlohmann::json(args));
            },
            true });
    m_core.brainOptions.draftInstall.installModule = [this](const std::string& manifestPath) -> Expected<std::string> {
        if (!m_modules)
            return fail("this program loads no modules; install the draft from the module maker");
        auto installed = m_modules->loader().install(manifestPath, std::nullopt);
        if (!installed)
            return fail(installed.error().description());
        return installed->targetAppId;
    };
    m_core.brainOptions.draftInstall.installApp = [this](const std::string& appID) { (void)m_shell.registry.install(appID); };
    m_core.brainOptions.draftInstall.isInstalled = [this](const std::string& appID) { return m_shell.registry.isInstalled(appID); };
}

// The pass builds and loads modules, which may take minutes: it runs on a
// thread of its own while the window comes up.
void ForgeAssembly::reloadModules()
{
    m_modulePass = std::jthread([this] {
        auto problems = m_loader->reloadAll();
        m_core.trace.append("ReloadAllTrigger",
            fmt::format("reloadAll returned with {} problems: {}", problems.size(), fmt::join(problems, " | ")), DebugTrace::IfMissing::drop);
        for (const auto& problem : problems)
            base::KIVLog::warn(problem, "ModuleLoader");
    });
}

void ForgeAssembly::waitForModulePass()
{
    if (m_modulePass.joinable())
        m_modulePass.join();
}

void ForgeAssembly::stopModules()
{
    m_loader->stop();
    waitForModulePass();
}

} // namespace kiv::desktop
