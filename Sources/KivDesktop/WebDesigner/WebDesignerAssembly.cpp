#include "KivDesktop/WebDesigner/WebDesignerAssembly.h"

#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Brain.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivSSRFGuard/SSRFGuard.h"
#include "KivDesktop/Shell/ControlledApp.h"
#include "KivWebDesignerQt/ProjectScheme.h"
#include "KivWebDesignerQt/WebDesignerWindowModel.h"
#include "KivWebDesignerQt/Workspace.h"

#include <filesystem>

namespace kiv::desktop {

using webdesigner::WebDesignerTools;

namespace {

// The addresses a model names are screened on every hop unless the program
// brought a screen of its own.
net::FetchSession templateSession(const DesktopCore& core)
{
    net::FetchSession session;
    session.screen = core.options.outsideURLScreen ? core.options.outsideURLScreen : net::TargetScreen(ssrf::fetchScreen());
    return session;
}

} // namespace

WebDesignerAssembly::Service::Service(DesktopCore& core)
    : templates({ .templatesDir = std::filesystem::path(core.layout.webProjects).parent_path().string() + "/templates",
        .homeDirectory = core.homeDirectory(),
        .center = core.center,
        .mainQueue = core.mainQueue,
        .session = templateSession(core) })
    , store({ .projectsDir = core.layout.webProjects,
        .keychain = *core.shared->keychain,
        .center = core.center,
        .mainQueue = core.mainQueue,
        .templates = templates })
    , renderer({ .projectsDir = store.projectsDir(), .screenshotsDir = store.baseDir() + "/screenshots", .mainQueue = core.mainQueue })
    , tools(store, templates, &renderer)
{
}

void WebDesignerAssembly::prepareProcess()
{
    webdesigner::views::registerProjectScheme();
}

WebDesignerAssembly::WebDesignerAssembly(DesktopCore& core, const ShellParts& shell, const HostsParts& hosts)
    : m_core(core)
    , m_hosts(hosts)
    , m_service(std::make_shared<Service>(core))
    , m_control(std::make_shared<webdesigner::views::WebDesignerAppControl>(core.controls, core.center, m_service->store))
{
    core.hooks.ownApps.emplace_back(std::string(WebDesignerTools::kModuleID), [this] {
        return std::make_shared<ControlledApp>(ControlledAppFacts { .id = std::string(WebDesignerTools::kModuleID),
                                                   .displayName = "Web Designer",
                                                   .icon = "chevron.left.forwardslash.chevron.right",
                                                   .removable = true,
                                                   .viewSource = "qrc:/qt/qml/Kiv/WebDesigner/WebDesignerAppView.qml" },
            m_core.mainQueue, m_core.controls, m_control, [this] { return makeWindowModel(); });
    });
    auto& brainHost = hosts.brainHost;
    m_brainChanged = QObject::connect(&brainHost, &BrainHost::brainChanged, &brainHost, [this] { registerWithRunningBrain(); });
    auto& appHost = shell.appHost;
    m_activeAppChanged = QObject::connect(&appHost, &DesktopAppHost::activeAppChanged, &appHost, [this, &appHost] {
        if (appHost.activeAppID() == WebDesignerTools::kModuleID)
            registerWithRunningBrain();
    });
    registerWithRunningBrain();
}

WebDesignerAssembly::~WebDesignerAssembly()
{
    QObject::disconnect(m_brainChanged);
    QObject::disconnect(m_activeAppChanged);
}

QObject* WebDesignerAssembly::makeWindowModel()
{
    return new webdesigner::views::WebDesignerWindowModel({ .store = m_service->store,
        .settings = m_core.settings,
        .center = m_core.center,
        .control = *m_control,
        .gatewayBaseURL = m_core.baseURL(),
        .openURL = webdesigner::views::openInBrowser,
        .reveal = webdesigner::views::revealInFileManager,
        .firstShown = {} });
}

void WebDesignerAssembly::registerWithRunningBrain() const
{
    const auto& brain = m_hosts.brainHost.brain();
    if (auto* host = brain ? brain->hostedServices().toolHost : nullptr)
        registerTools(*host);
}

void WebDesignerAssembly::registerTools(brain::BrainToolHost& host) const
{
    for (auto name : WebDesignerTools::toolNames) {
        auto definition = WebDesignerTools::definition(name);
        if (!definition || !(*definition)["description"].is_string() || !(*definition)["parameters"].is_object())
            continue;
        host.registerOpenAIStyle(std::string(name), (*definition)["description"].get<std::string>(), (*definition)["parameters"],
            [service = m_service, name = std::string(name)](const brain::ToolArguments& args) -> Expected<std::string> {
                return service->tools.execute(name, nlohmann::json(args));
            },
            std::string(WebDesignerTools::kModuleID));
    }
}

void WebDesignerAssembly::unregisterTools(brain::BrainToolHost& host)
{
    host.unregisterTools(std::string(WebDesignerTools::kModuleID));
}

} // namespace kiv::desktop
