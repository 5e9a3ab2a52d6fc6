#include "KivDesktop/Core/DesktopCore.h"

#include "KivBase/Environment.h"
#include "KivBase/Files.h"
#include "KivBase/UserDirectories.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/BrainConfig.h"
#include "KivBrain/Brain.h"
#include "KivBrain/IMessage/MessagesDatabase.h"
#include "KivCanvas/CanvasStore.h"
#include "KivDidOdura/ModuleDirectories.h"
#include "KivNotifications/NotificationCenter.h"

#include <QCoreApplication>

namespace kiv::desktop {

namespace {

// The app tools answer JSON when they did their work and a sentence for the
// model when they did not: that sentence is the failed call's.
brain::ToolFamily appControlFamily(appcontrol::KivAppControlTools& tools)
{
    return { appcontrol::KivAppControlTools::toolNames(), &appcontrol::KivAppControlTools::definition,
        [&tools](const std::string& name, const brain::ToolArguments& args) -> Expected<std::string> {
            auto answer = tools.execute(name, args);
            if (!answer.starts_with('{') && !answer.starts_with('['))
                return fail(std::move(answer));
            return answer;
        },
        true };
}

brain::BrainOptions baseBrainOptions(const DesktopOptions& options, MainQueue& mainQueue, notify::NotificationCenter& center)
{
    brain::BrainOptions brain;
    brain.notifications = &center;
    brain.directory = options.dataDirectory;
    brain.settingsDirectory = options.settingsDirectory;
    brain.port = options.port;
    brain.portSource = options.portSource;
    if (options.modelEndpoints)
        brain.endpoints = *options.modelEndpoints;
    if (options.comfyUIBaseURL)
        brain.comfyUIBaseURL = *options.comfyUIBaseURL;
    if (options.runwayBaseURL)
        brain.runwayBaseURL = *options.runwayBaseURL;
    brain.runwayCAFile = options.runwayCAFile;
    brain.runwayDownloadScreen = options.runwayDownloadScreen;
    brain.runwayPollWait = options.runwayPollWait;
    // The video tool writes into the Videos folder of the home the program
    // was given; without one the brain finds the user's own.
    if (options.videosDirectory || options.homeDirectory)
        brain.videoFolder = options.videosDirectory.value_or(*options.homeDirectory + "/Videos") + "/Kiv";
    brain.mainQueue = std::shared_ptr<MainQueue>(std::shared_ptr<MainQueue> {}, &mainQueue);
    // The bridge reads the database of the home the Settings' setup looks at.
    brain.messagesDatabase = options.messagesDatabase ? options.messagesDatabase
                                                      : std::make_shared<brain::SQLiteMessagesDatabase>(brain::SQLiteMessagesDatabase::defaultPath(
                                                          options.homeDirectory.value_or(base::homeDirectory())));
    brain.scriptRunner = options.messagesScripts;
    brain.toolFamilies = options.toolFamilies;
    brain.scheduler = options.brainScheduler;
    brain.environment = options.brainEnvironment;
    if (options.appleIdentityOrigin)
        brain.appleIdentityOrigin = *options.appleIdentityOrigin;
    brain.appleIdentityCAFile = options.appleIdentityCAFile;
    return brain;
}

} // namespace

DesktopOptions DesktopOptions::fromEnvironment(std::uint16_t port, brain::PortSource portSource, notify::NotificationCenter& notifications)
{
    DesktopOptions options;
    options.port = port;
    options.portSource = portSource;
    options.notifications = &notifications;
    options.traceFile = DebugTrace::defaultPath();
    options.publishedModulesOverride = didodura::ModuleDirectories::publishedModulesOverride();
    auto archiveURL = base::environmentValue("KIV_OLLAMA_ARCHIVE_URL");
    auto archiveDigest = base::environmentValue("KIV_OLLAMA_ARCHIVE_SHA256");
    if (archiveURL && archiveDigest)
        options.ollamaArchive = onboarding::OllamaArchive { .url = *archiveURL, .sha256 = *archiveDigest };
    options.webSandbox = canvas::views::WebSandbox::ofProcess();
    return options;
}

DesktopCore::DesktopCore(const DesktopOptions& desktopOptions, QObject& mainQueueContext)
    : options(desktopOptions)
    , gateway(options.port)
    , inAppToken(InAppToken::mint())
    , inApp(gateway.baseURLSource(), brain::BrainConfig::gatewayToken(), inAppToken)
    , ownNotifications(options.notifications ? nullptr : std::make_unique<notify::NotificationCenter>())
    , center(options.notifications ? *options.notifications : *ownNotifications)
    , trace(options.traceFile.empty() ? DebugTrace::defaultPath() : options.traceFile)
    , mainQueue(mainQueueContext)
    , scheduler(options.scheduler ? *options.scheduler : static_cast<Scheduler&>(timers))
    , brainOptions(baseBrainOptions(options, mainQueue, center))
    , shared(brain::BrainShared::open(brainOptions))
    , layout(shared->layout)
    , settings(shared->settings)
    , moduleHosts(brain::Brain::makeModuleHosts(shared->environment))
    , appControlTools(controls, dock, mainQueue)
    , canvasStore(std::make_shared<canvas::CanvasStore>(layout.data, canvas::CanvasStore::Options { .center = &center, .mainQueue = &mainQueue }))
    , urlOpener(options.urlLauncher ? options.urlLauncher : appkit::UrlOpener::Launcher(appkit::UrlOpener::openInBrowser))
    , webSandbox(options.webSandbox.value_or(canvas::views::WebSandbox::ofProcess()))
{
    webSandbox.logOnce();
    brainOptions.shared = shared;
    brainOptions.moduleHosts = moduleHosts;
    brainOptions.desktopMode = &desktopMode;
    brainOptions.canvasStore = canvasStore;
    brainOptions.openWebPage = [this](const std::string& url) { return urlOpener.open(url); };
    brainOptions.toolFamilies.emplace("app_control", appControlFamily(appControlTools));
}

DesktopCore::~DesktopCore()
{
    // What the views let go of with deleteLater (a Loader's item, a released
    // delegate, a retired timer) goes now, while the engine, the notification
    // centre and the scheduler it still uses exist: left to the next event
    // loop, its timers and bindings would run against this program's freed
    // pieces, under whatever runs that loop next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::string DesktopCore::videosDirectory() const
{
    // The user-dirs file sits in the configuration home that holds the settings' folder.
    return options.videosDirectory.value_or(base::userVideosDirectory(homeDirectory(), base::parentDirectory(layout.config)));
}

std::string DesktopCore::homeDirectory() const
{
    return options.homeDirectory.value_or(base::homeDirectory());
}

} // namespace kiv::desktop
