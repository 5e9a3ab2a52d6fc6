/*
 * Builds the Web Designer's services and ties them to the desktop program: the QML engine, the
 * list of own apps, the app-control surface and the brain's tool host. The services live in one
 * shared object that tool handlers, window models and background threads hold too, so it lasts
 * until the last of them lets go. Tools are registered at start, when the brain changes and when
 * the app becomes active; unloading the app removes them and blocks registration until it is
 * active again. Project upkeep runs on threads of its own, started at most once each.
 */
#include "KivDesktop/WebDesigner/WebDesignerAssembly.h"

#include "KivDesktop/DesktopBuildNames.h"

#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Brain.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivAppKit/KivAppRegistry.h"
#include "KivSSRFGuard/SSRFGuard.h"
#include "KivDesktop/Shell/ControlledApp.h"
#include "KivWebDesignerQt/Inspector/ThumbnailImageProvider.h"
#include "KivWebDesignerQt/Inspector/WebDesignerInspector.h"
#include "KivWebDesignerQt/WebDesignerWindowModel.h"

#include "KivBase/Environment.h"
#include "KivHttp/ProxyChoice.h"
#include "KivCanvas/CanvasTools.h"
#include "KivCanvasQt/CanvasWebEngine.h"
#include "KivCanvasQt/DesktopOpener.h"
#include "KivConfig/AppConfig.h"
#include "KivSettingsCore/WebHostingCheck.h"
#include "KivUserDefaults/UserDefaults.h"

#include <filesystem>

namespace kiv::desktop {

using webdesigner::WebDesignerTools;

namespace {

// The addresses a model names are screened on every hop unless the program
// brought a screen of its own.
net::FetchSession templateSession(const DesktopCore& core)
{
    net::FetchSession session;
    // A screen from the options replaces the default one; the two are not combined.
    session.screen = core.options.outsideURLScreen ? core.options.outsideURLScreen : net::TargetScreen(ssrf::fetchScreen());
    return session;
}

// Where the program's generators keep what they make: the image library,
// the song makers' music folder, the video folder the brain's video tool
// writes to, and the "<kind>_creations" folders.
webdesigner::CreationFolders creationFolders(const DesktopCore& core)
{
    // An empty video folder setting means the canvas module's default, so videos are looked for
    // there and not under an empty path.
    const auto& videos = core.brainOptions.videoFolder;
    return { .roots = { core.layout.support + "/ImageLibrary", core.layout.data + "/Music", videos.empty() ? canvas::defaultVideoFolder() : videos },
        .kindParents = { core.layout.data, core.layout.support } };
}

// A missing value and one of another type both come back empty, so the caller treats a stored text
// such as "64" as unset.
std::optional<double> storedNumber(const defaults::UserDefaults& settings, std::string_view key)
{
    auto value = settings.objectForKey(key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

webdesigner::DockSettings dockSettings(const defaults::UserDefaults& settings)
{
    using Store = webdesigner::WebDesignerStore;
    // Only a real boolean counts: a stored false stays false, while a stored number 1 is treated
    // as unset.
    auto magnify = settings.objectForKey(Store::dockMagnifyDefaultsKey);
    return { .magnify = magnify && magnify->is_boolean() ? std::optional<bool>(magnify->get<bool>()) : std::nullopt,
        .baseSize = storedNumber(settings, Store::dockMagnifyBaseSizeKey),
        .maxSize = storedNumber(settings, Store::dockMagnifyMaxSizeKey),
        .spacing = storedNumber(settings, Store::dockMagnifySpacingKey),
        .width = storedNumber(settings, Store::dockMagnifyWidthKey) };
}

std::map<std::string, std::string> publishEnvironment(const DesktopCore& core)
{
    // A given environment is used as it stands, with nothing from the process added.
    if (core.options.publishEnvironment)
        return *core.options.publishEnvironment;
    // Only the variables named here and in the network list are passed on. One that is unset is
    // left out and not entered as an empty text.
    std::map<std::string, std::string> environment;
    for (const char* name : { "PATH", "XDG_CONFIG_HOME", "KIV_CF_DNS_TOKEN" })
        if (auto value = base::environmentValue(name))
            environment[name] = *value;
    for (auto name : http::networkEnvironmentNames)
        if (auto value = base::environmentValue(std::string(name).c_str()))
            environment[std::string(name)] = *value;
    return environment;
}

// Pages publishing: wrangler with the program's PATH, the host's REST API
// at the Web Hosting section's address with its certificates, and the DNS
// token that section keeps.
webdesigner::PublishSetup publishSetup(DesktopCore& core)
{
    // Deployment addresses get the same screening as template downloads, with the pages
    // certificate file on top.
    auto deployments = templateSession(core);
    deployments.caFile = core.options.pagesCAFile;
    // The API address and the DNS token are functions, so they are read at each use and a changed
    // setting counts without a restart. They refer to the core's settings and app config, which
    // have to outlive the publisher.
    return { .homeDirectory = core.homeDirectory(),
        .environment = publishEnvironment(core),
        .pagesDomain = core.options.pagesDomain.value_or("pages.dev"),
        .session = std::move(deployments),
        .now = {},
        .apiBase = [&settings = core.settings] { return settings::webhosting::apiHost(settings); },
        .apiSession = { .caFile = core.options.webHostingCAFile },
        .storedDNSToken = [config = core.shared->appConfig.get()] { return config->cloudflareDNSToken(); } };
}

} // namespace

// Members are initialised in the order the class declares them, and later ones are handed earlier
// ones: the store takes the templates, the cards take the store, gallery and creations, and the
// publish flow takes the store and publisher. The declarations have to keep that order. The
// templates folder sits beside the projects folder, so projects in "/d/web/projects" give
// "/d/web/templates". Without a creations source in the options an empty one stands in, so the
// reference passed on always has an object behind it.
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
    , renderer(canvas::views::webViewModule(KIV_WEB_DESIGNER_WEB_PLUGIN),
          { .projectsDir = store.projectsDir(), .screenshotsDir = store.baseDir() + "/screenshots", .mainQueue = core.mainQueue },
          core.webSandbox.refusal())
    , creations(core.options.creations ? core.options.creations : std::make_shared<webdesigner::EmptyCreationsSource>())
    , gallery(creationFolders(core))
    , cards({ .store = store,
          .gallery = gallery,
          .creations = *creations,
          .mainQueue = core.mainQueue,
          .dockSettings = [&settings = core.settings] { return dockSettings(settings); } })
    , publisher(publishSetup(core))
    , publishFlow(store, publisher, core.options.pagesDomain.value_or("pages.dev"))
    , tools(store, templates, { .source = *creations, .mainQueue = core.mainQueue, .gallery = gallery }, &renderer)
{
    // The window's publishing uses this same publisher, so tools and window deploy through one
    // object.
    tools.usePublisher(publisher);
}

// The service is made first because the control and the showroom are built from it.
WebDesignerAssembly::WebDesignerAssembly(DesktopCore& core, const ShellParts& shell, const HostsParts& hosts)
    : m_core(core)
    , m_hosts(hosts)
    , m_registry(shell.registry)
    , m_appHost(shell.appHost)
    , m_service(std::make_shared<Service>(core))
    , m_control(std::make_shared<webdesigner::views::WebDesignerAppControl>(core.controls, core.center, m_service->store))
    , m_showroom(m_service)
{
    canvas::views::addWebViewModules(core.engine);
    // The engine takes ownership of the provider, so it is not deleted here.
    core.engine.addImageProvider(QString::fromLatin1(webdesigner::views::ThumbnailImageProvider::kProviderID),
        new webdesigner::views::ThumbnailImageProvider(m_thumbnails));
    // Runs later, when the app is wanted, and the app's own callbacks also hold this object; the
    // assembly therefore has to outlive the apps made here.
    core.hooks.ownApps.emplace_back(WebDesignerTools::kModuleID, [this] {
        return std::make_shared<ControlledApp>(ControlledAppFacts { .id = std::string(WebDesignerTools::kModuleID),
                                                   .displayName = "Web Designer",
                                                   .icon = "chevron.left.forwardslash.chevron.right",
                                                   .removable = true,
                                                   .viewSource = "qrc:/qt/qml/Kiv/WebDesigner/WebDesignerAppView.qml",
                                                   .unloaded = [this] { unregisterFromRunningBrain(); } },
            m_core.mainQueue, m_core.controls, m_control, [this] { return makeWindowModel(); });
    });
    auto& brainHost = hosts.brainHost;
    // A new brain may bring a new tool host that has none of these tools, so they are registered
    // again on each change.
    m_brainChanged = QObject::connect(&brainHost, &BrainHost::brainChanged, &brainHost, [this] { registerWithRunningBrain(); });
    auto& appHost = shell.appHost;
    // Becoming active undoes an unload. After an unload, a brain restart registers nothing;
    // opening the app clears the flag and brings the tools back.
    m_activeAppChanged = QObject::connect(&appHost, &DesktopAppHost::activeAppChanged, &appHost, [this, &appHost] {
        if (appHost.activeAppID() != WebDesignerTools::kModuleID)
            return;
        m_unloaded = false;
        registerWithRunningBrain();
    });
    // Covers a brain that was already running before the signal was connected.
    registerWithRunningBrain();
}

WebDesignerAssembly::~WebDesignerAssembly()
{
    // The connections are bound to the hosts and not to this object, so Qt would keep them after
    // the assembly is gone and call into freed memory.
    QObject::disconnect(m_brainChanged);
    QObject::disconnect(m_activeAppChanged);
}

QObject* WebDesignerAssembly::makeWindowModel()
{
    // The publishing part points into the service and also carries the service as owner, which
    // keeps those pointers valid while the window model holds it. Its own pages open through
    // openOwnPage, published addresses through open.
    auto* window = new webdesigner::views::WebDesignerWindowModel({ .store = m_service->store,
        .settings = m_core.settings,
        .center = m_core.center,
        .control = *m_control,
        .gatewayBaseURL = m_core.baseURL(),
        .openURL = [&opener = m_core.urlOpener](const std::string& url) { return opener.openOwnPage(url); },
        .reveal = [](const std::string& path) { return canvas::views::XdgDesktopOpener().showInFolder(path); },
        .firstShown = [this] { m_showroom.maintainProjects(); },
        .publishing = { .service = &m_service->publisher,
            .flow = &m_service->publishFlow,
            .owner = m_service,
            .pagesDomain = m_core.options.pagesDomain.value_or("pages.dev"),
            .open = [&opener = m_core.urlOpener](const std::string& url) { return opener.open(url); } },
        .cards = &m_service->cards });
    // Built second because it takes the finished window by reference.
    window->setInspector(new webdesigner::views::WebDesignerInspector({ .window = *window,
                                                                          .store = m_service->store,
                                                                          .templates = m_service->templates,
                                                                          .settings = m_core.settings,
                                                                          .center = m_core.center,
                                                                          .creations = *m_service->creations,
                                                                          .cards = m_service->cards,
                                                                          .openURL = [&opener = m_core.urlOpener](const std::string& url) { return opener.open(url); },
                                                                          .appAvailable = [&registry = m_registry](const std::string& id) { return registry.app(id) != nullptr; },
                                                                          .activateApp = [&appHost = m_appHost](const std::string& id) { appHost.activate(id); } },
        window));
    return window;
}

void WebDesignerAssembly::Showroom::refreshAllShowroomInjections()
{
    // A thread stays joinable after its work is done until someone joins it, and nothing here
    // does, so this also stops a second run after the first has ended.
    if (m_refresh.joinable())
        return;
    // The thread holds the service itself, so the cards exist for as long as it runs. It takes no
    // stop token: destroying the showroom waits for the whole refresh.
    m_refresh = std::jthread([service = m_service] { service->cards.refreshAllShowroomInjections(); });
}

void WebDesignerAssembly::Showroom::maintainProjects()
{
    // Each new window asks for this when first shown; only the first request starts the thread.
    if (m_maintenance.joinable())
        return;
    // Destroying the thread object requests a stop and then joins. The request is looked at
    // between projects, so both steps for the current project are finished and the wait is at most
    // about one project long.
    m_maintenance = std::jthread([service = m_service](std::stop_token stop) {
        for (const auto& project : service->store.listProjects()) {
            if (stop.stop_requested())
                return;
            auto dir = service->store.projectDir(project.id);
            webdesigner::WebGalleryService::patchViewerImportMapsForIOS(dir);
            webdesigner::WebGalleryService::canonicalizeCardsManifest(dir);
        }
    });
}

void WebDesignerAssembly::registerWithRunningBrain() const
{
    // An unloaded app's tools stay out of the brains started after it went.
    if (m_unloaded)
        return;
    // Without a brain or a tool host nothing happens; the next brain change tries again.
    const auto& brain = m_hosts.brainHost.brain();
    if (auto* host = brain ? brain->hostedServices().toolHost : nullptr)
        registerTools(*host);
}

void WebDesignerAssembly::unregisterFromRunningBrain()
{
    // Set even when no brain is running, so that one started later does not get the tools.
    m_unloaded = true;
    const auto& brain = m_hosts.brainHost.brain();
    if (auto* host = brain ? brain->hostedServices().toolHost : nullptr)
        unregisterTools(*host);
}

void WebDesignerAssembly::registerTools(brain::BrainToolHost& host) const
{
    for (auto name : WebDesignerTools::toolNames) {
        auto definition = WebDesignerTools::definition(name);
        // A tool whose definition is missing or lacks a text description or an object of
        // parameters is skipped, and the rest are still registered.
        if (!definition || !(*definition)["description"].is_string() || !(*definition)["parameters"].is_object())
            continue;
        // The handler holds the service and a copy of the name, so it does not depend on this
        // assembly. The module id at the end marks the tool's owner.
        host.registerOpenAIStyle(std::string(name), (*definition)["description"].get<std::string>(), (*definition)["parameters"],
            [service = m_service, name = std::string(name)](const brain::ToolArguments& args) -> Expected<std::string> {
                return service->tools.execute(name, nlohmann::json(args));
            },
            std::string(WebDesignerTools::kModuleID));
    }
}

void WebDesignerAssembly::unregisterTools(brain::BrainToolHost& host)
{
    // Removes the tools by the module id they were registered under, so no list of names is needed
    // here.
    host.unregisterTools(std::string(WebDesignerTools::kModuleID));
}

} // namespace kiv::desktop
