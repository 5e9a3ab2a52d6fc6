/*
 * Owns the engines that make pictures, songs and videos, and hands them to the rest of the brain
 * as tool families, route services and answers about what can be made now. The constructor builds
 * the engines and registers the picture library; `attachCreationsList` later ties in the list of
 * made items, which `creationSink` and `runwayToolFamily` capture when they are called and so must
 * come after it. Finished work reaches the canvas and that list through the canvas's main queue.
 * Closures that may outlive the list hold it weakly, and each engine built on ComfyUI gets its
 * settings from `connection`.
 */
#include "KivBrain/Assembly/MediaAssembly.h"

#include <algorithm>

#include "KivBrain/Assembly/CanvasAssembly.h"
#include "KivBrain/Assembly/StoreCatalogue.h"
#include "KivBrain/BrainLog.h"
#include "KivCanvas/CanvasStore.h"
#include "KivImageGen/ImageGenTools.h"
#include "KivBrain/Creative/ImageLibraryCreations.h"
#include "KivImageGen/CreationsList.h"
#include "KivImageGen/ImageGenStore.h"
#include "KivImageLibrary/ImageLibrary.h"
#include "KivSQLite/StoreRegistry.h"
#include "KivFlux/FluxGenerator.h"
#include "KivFlux/KontextGenerator.h"
#include "KivFlux/SAM2Extractor.h"
#include "KivFlux/ToonCrafterGenerator.h"
#include "KivFlux/WanGenerator.h"
#include "KivBrain/Routes/GatewayServices.h"
#include "KivBrain/Routes/StoreAnswers.h"
#include "KivConfig/KeychainManager.h"
#include "KivMusicGen/ACEStepBackend.h"
#include "KivMusicGen/MusicGenEngine.h"
#include "KivMusicGen/MusicTools.h"
#include "KivCanvas/CanvasTools.h"
#include "KivVideoGen/RunwayEngine.h"
#include "KivVideoGen/RunwayTools.h"
#include "KivBrain/Chat/Turn/TurnIntercepts.h"

#include <fmt/format.h>

namespace kiv::brain {

namespace {

// A kept picture's announcement waits this long for the list's main queue,
// so a program ending while it is busy is not held up for good.
constexpr std::chrono::seconds announceWait { 5 };

// A cloud service's key as every service reads it: the stored key of that
// name, else the environment variable of that name.
std::function<std::optional<std::string>()> storedOrEnvironmentKey(const BrainShared& shared, std::string_view name)
{
    // The name is copied into a string because the view may not outlive this call, while the
    // closure does. The key is looked up at each call, and an empty one becomes no value, so
    // callers need only test for presence. Without a key store the answer is no value too.
    return [apiKeys = shared.apiKeys.get(), name = std::string(name)]() -> std::optional<std::string> {
        auto key = apiKeys ? apiKeys->getAPIKey(name) : std::string();
        if (key.empty())
            return std::nullopt;
        return key;
    };
}

// Where that key comes from, as a refusal of it names: the Models app's
// stored keys or the variable; `unknown` without a key store.
std::function<std::string()> keyPlaceOf(const BrainShared& shared, std::string_view name, std::string_view unknown)
{
    return [apiKeys = shared.apiKeys.get(), name = std::string(name), unknown = std::string(unknown)] {
        return apiKeys ? apiKeys->keyPlace(name) : unknown;
    };
}

// A resolver from the options replaces the stored key and the environment altogether; there is no
// falling back from one to the other.
std::function<std::optional<std::string>()> songKeyResolver(const BrainShared& shared, const BrainOptions& options)
{
    if (options.musicAPIKeyResolver)
        return options.musicAPIKeyResolver;
    return storedOrEnvironmentKey(shared, "SUNO_API_KEY");
}

// Has to follow the same choice as `songKeyResolver`, or health would report on a different key
// from the one the songs use. With a resolver given, presence is found by running it; without one
// or a key store, it is false.
std::function<bool()> songKeyPresence(const BrainShared& shared, const BrainOptions& options)
{
    if (options.musicAPIKeyResolver)
        return [resolver = options.musicAPIKeyResolver] { return resolver().has_value(); };
    return [apiKeys = shared.apiKeys.get()] { return apiKeys && apiKeys->hasAPIKey("SUNO_API_KEY"); };
}

} // namespace

// `connection` reads both `endpoints` and `m_log`, so these are set in the initialiser list,
// before the body builds the first generator.
MediaAssembly::MediaAssembly(BrainShared& shared, const BrainOptions& options)
    : endpoints { .comfyUIBaseURL = options.comfyUIBaseURL, .pollinationsBaseURL = options.pollinationsBaseURL, .comfyPollWait = options.comfyPollWait }
    , m_log(*shared.log)
    , m_shared(shared)
{
    // Both generators come before the image store, whose settings take copies of the two pointers;
    // made later, the store would hold null ones.
    flux = std::make_shared<flux::FluxGenerator>(connection());
    kontext = std::make_shared<flux::KontextGenerator>(connection());
    images = std::make_shared<imagegen::ImageGenStore>(imagegen::ImageGenStore::Settings {
        .baseDirectory = imageLibraryDirectory(shared.layout),
        .backupsDirectory = shared.layout.data + "/backups/library",
        .flux = flux,
        .kontext = kontext,
        .pollinationsOrigin = endpoints.pollinationsBaseURL,
        .localOnlyMode = shared.localOnlyMode(),
        .announce = [this](const imagegen::ImageCreation& item) {
            // The announcer is fetched for each picture because `attachCreationsList` sets it only
            // after this constructor. A picture made before then is stored without being
            // announced.
            if (auto announce = creationAnnouncer.get())
                announce(item);
        },
        .log = [&log = m_log](std::string_view level, const std::string& message) { log.emit(severityOfLevelName(level), "[ImageGen] " + message); },
    });
    // The registry's closures hold the image store by shared pointer, so a health question can
    // still be answered while the registry lives. The name is registered here before the open
    // below refers to it.
    shared.stores->add(std::string(imagelibrary::ImageLibrary::kDatabaseName), images->libraryPath(), "backups/library",
        [images = images] { return images->libraryState(); });
    // The library opens with the program, so health names a file that cannot
    // serve before any picture is made; one another program holds waits.
    shared.stores->openOrWait(std::string(imagelibrary::ImageLibrary::kDatabaseName), [images = images] { (void)images->engine(); });
    // Every outcome of a song reaches its caller as the tool's answer, and
    // so the turn's one line; the engines' own steps are the detail of it.
    auto songLog = [&log = m_log](musicgen::MusicGenLogLevel, const std::string& line) { log.emitDebug([&] { return "[MusicGen] " + line; }); };
    aceStep = std::make_shared<musicgen::ACEStepBackend>(connection(), "ace_step_v1_3.5b.safetensors", songLog);
    // Unlike the ACE-Step backend above, which runs on the ComfyUI server, this engine calls a
    // hosted service, hence the certificate file, the download screen and the key place in its
    // settings.
    songs = std::make_shared<musicgen::MusicGenEngine>(musicgen::MusicGenEngine::Settings {
        .baseDir = shared.layout.data,
        .serviceBaseURL = options.sunoBaseURL,
        .log = songLog,
        .caFile = options.sunoCAFile,
        .audioScreen = options.sunoDownloadScreen,
        .keyPlace = keyPlaceOf(shared, "SUNO_API_KEY", musicgen::MusicGenEngine::kDefaultKeyPlace),
    });
    songKey = songKeyResolver(shared, options);
    songKeyPresent = songKeyPresence(shared, options);
    videoKey = storedOrEnvironmentKey(shared, "RUNWAY_API_KEY");
    runway = std::make_shared<videogen::RunwayEngine>(videogen::RunwayEngine::Settings {
        .baseURL = options.runwayBaseURL,
        .caFile = options.runwayCAFile,
        .downloadScreen = options.runwayDownloadScreen,
        .sleeper = options.runwayPollWait,
        .keyPlace = keyPlaceOf(shared, "RUNWAY_API_KEY", videogen::RunwayEngine::kDefaultKeyPlace),
    });
    // An empty option means the canvas's default video folder. The result is fixed here and
    // becomes the output folder of the video tool.
    m_videoFolder = options.videoFolder.empty() ? canvas::defaultVideoFolder() : options.videoFolder;
}

std::shared_ptr<CreationsImageLibrary> MediaAssembly::creationsLibrary() const
{
    // The library is made with the engine, on first use, so the sync asks the
    // store each time.
    return std::make_shared<ImageLibraryCreations>([store = images] { return store->currentLibrary(); });
}

MediaAssembly::~MediaAssembly() = default;

// Returns a fresh value for each generator. Its log closure refers to the brain's log, which must
// outlive whatever was built from it.
flux::ComfyConnection MediaAssembly::connection() const
{
    return flux::ComfyConnection {
        .baseURL = endpoints.comfyUIBaseURL,
        .healthCacheDuration = endpoints.healthCacheDuration,
        .logError = [&log = m_log](const std::string& line) { log.emit(Severity::warn, line); },
        .sleeper = endpoints.comfyPollWait,
    };
}

std::unique_ptr<flux::SAM2Extractor> MediaAssembly::makeSAM2Extractor() const
{
    return std::make_unique<flux::SAM2Extractor>(connection(), endpoints.sam2Device);
}

// An empty function is the answer when there is no canvas, store or queue, so callers can test the
// result to learn whether delivery is possible.
imagegen::CanvasDelivery MediaAssembly::canvasDelivery(const CanvasAssembly* canvas) const
{
    if (!canvas || !canvas->store || !canvas->mainQueue)
        return {};
    // The store and the queue are captured, not the canvas assembly, so the `canvas` pointer is
    // needed only during this call.
    return [store = canvas->store, queue = canvas->mainQueue](const std::string& title, const std::string& page,
               const std::optional<std::string>& attachment, const std::optional<std::string>& mediaType) {
        // Capturing by reference is sound because `runAndWait` returns only after the write has
        // run, while the arguments are still alive. It also means the tool's answer comes after
        // the page is on the canvas.
        queue->runAndWait([&] { store->write(title, page, canvas::WriteMode::replace, attachment, mediaType); });
    };
}

void MediaAssembly::attachCreationsList(std::shared_ptr<imagegen::CreationsList> given, const CanvasAssembly& canvas)
{
    // Has to be worked out before `given` is moved from below; afterwards the pointer would be
    // null in both cases and a handed-in list would be seeded too.
    const bool own = !given;
    creations = own ? imagegen::CreationsList::create({ .mainQueue = canvas.mainQueue, .settings = m_shared.settings, .artRoot = m_shared.layout.support })
                    : std::move(given);
    // Once this brain has gone, its engine regenerates nothing.
    creations->setGeneration({ .engine =
                                   [weak = std::weak_ptr(images)]() -> std::shared_ptr<imagegen::ImageGenEngine> {
                                       // A locked store keeps the engine's owner alive while the
                                       // engine is fetched; a null answer is how the list learns
                                       // that the brain has gone.
                                       auto store = weak.lock();
                                       return store ? store->engine() : nullptr;
                                   },
        .deliver = canvasDelivery(&canvas),
        .failed = [&log = m_log](const std::string& cause) { log.emit(Severity::warn, "[ImageGen] the picture was not made again: " + cause); } });
    // The inner job copies `list` and `item` because the wait can give up after five seconds with
    // the job still queued. References would then point at variables that no longer exist when it
    // runs. The wait's result is dropped: a late or missing announcement does not fail the
    // picture.
    creationAnnouncer.set([list = std::weak_ptr(creations), queue = creations->mainQueue()](const imagegen::ImageCreation& item) {
        (void)queue->runAndWaitFor(announceWait, [list, item] {
            auto shown = list.lock();
            if (shown)
                shown->registerItem(item);
            return shown != nullptr;
        });
    });
    // Only a list made here is filled from the library; one handed in keeps the contents its owner
    // gave it. The seeding is posted, so this call does not wait for the library to be read.
    if (own)
        creations->mainQueue()->post([list = std::weak_ptr(creations), images = images] {
            if (auto shown = list.lock())
                shown->seedIfNeeded(images->currentLibrary());
        });
}

// Precondition: `attachCreationsList` has run, since the queue is read from `creations` at once.
// The sink itself may outlive the list, and then does nothing.
std::function<void(const CanvasCreationItem&)> MediaAssembly::creationSink() const
{
    return [list = std::weak_ptr(creations), queue = creations->mainQueue()](const CanvasCreationItem& item) {
        auto listIt = [list, item] {
            auto shown = list.lock();
            if (!shown)
                return;
            // A tool that lists its own file (a video) is not listed twice.
            const auto& items = shown->items();
            // The file path is the identity. When the Runway tool has registered its video and
            // then writes the canvas page, the item arriving here has the same path and is
            // dropped. The check runs on the main queue together with the insertion, so no other
            // job there can add the same path in between.
            if (std::ranges::any_of(items, [&](const imagegen::CreationItem& listed) { return listed.filePath == item.filePath; }))
                return;
            shown->registerItem(item);
        };
        // On the main thread the item is listed before the sink returns. From another thread it is
        // posted without waiting, so the caller may go on before it shows; the closure carries its
        // own copy of the item for that reason.
        if (queue->isMainThread())
            return listIt();
        queue->post(std::move(listIt));
    };
}

std::unique_ptr<flux::ToonCrafterGenerator> MediaAssembly::makeToonCrafter() const
{
    return std::make_unique<flux::ToonCrafterGenerator>(connection());
}

std::unique_ptr<flux::WanGenerator> MediaAssembly::makeWan() const
{
    return std::make_unique<flux::WanGenerator>(connection());
}

ToolFamily MediaAssembly::imageToolFamily(const CanvasAssembly* canvas) const
{
    imagegen::ImageGenTools::Dependencies dependencies;
    // The engine is asked for at each tool call rather than now, so building the family does not
    // itself open the library.
    dependencies.engine = [images = images] { return images ? images->engine() : nullptr; };
    dependencies.deliver = canvasDelivery(canvas);
    dependencies.log = [log = &m_log](std::string_view line) { log->emit(Severity::warn, line); };
    // The registry is held weakly so that the tools do not prolong its life. The temporary from
    // `lock` lasts to the end of the call, which keeps the registry alive while it is being asked.
    dependencies.unservedLibrary = [stores = std::weak_ptr(m_shared.stores)] {
        return storeanswer::unservedStore(stores.lock().get(), imagelibrary::ImageLibrary::kDatabaseName);
    };
    // One tools object serves every execution and lives as long as the family's execute closure.
    // Definitions need no instance, so that closure captures nothing.
    auto tools = std::make_shared<imagegen::ImageGenTools>(std::move(dependencies));
    return { { std::string(imagegen::ImageGenTools::toolNames[0]), std::string(imagegen::ImageGenTools::toolNames[1]) },
        [](const std::string& name) { return imagegen::ImageGenTools::definition(name); },
        [tools](const std::string& name, const ToolArguments& args) -> Expected<std::string> { return tools->execute(name, nlohmann::json(args)); } };
}

ToolFamily MediaAssembly::musicToolFamily(const CanvasAssembly* canvas) const
{
    musicgen::MusicTools::Dependencies dependencies;
    dependencies.suno = songs;
    dependencies.aceStep = aceStep;
    dependencies.keyResolver = songKey;
    dependencies.outputDir = songs->outputDir();
    // The hook is set only when delivery is possible, so an absent canvas shows as an unset hook
    // instead of one wrapping an empty function. The wrapper is there because this hook passes the
    // media type as a plain string where the delivery takes an optional one.
    if (auto deliver = canvasDelivery(canvas))
        dependencies.deliver = [deliver](const std::string& title, const std::string& page, const std::optional<std::string>& attachment,
                                   const std::string& mediaType) { deliver(title, page, attachment, mediaType); };
    auto tools = std::make_shared<musicgen::MusicTools>(std::move(dependencies));
    return { { std::string(musicgen::MusicTools::toolNames[0]) },
        [](const std::string& name) { return musicgen::MusicTools::definition(name); },
        [tools](const std::string& name, const ToolArguments& args) -> Expected<std::string> { return tools->execute(name, nlohmann::json(args)); } };
}

// Call it after `attachCreationsList`: the weak pointer is taken from `creations` now, and one
// taken from a null list would never list a video.
ToolFamily MediaAssembly::runwayToolFamily(const CanvasAssembly* canvas) const
{
    videogen::RunwayTools::Dependencies dependencies;
    dependencies.engine = runway;
    dependencies.keyResolver = videoKey;
    dependencies.outputDir = m_videoFolder;
    if (canvas && canvas->store && canvas->mainQueue)
        dependencies.write = [store = canvas->store, queue = canvas->mainQueue, list = std::weak_ptr(creations)](const std::string& title,
                                 const std::string& content, const std::optional<std::string>& attachment,
                                 const std::optional<std::string>& mediaType, const std::optional<imagegen::CreationItem>& listed) {
            // Listing and writing share one job, so nothing else on the queue can run between
            // them. The canvas is written even when the list has gone or the tool sent no item.
            queue->runAndWait([&] {
                // Listed first, so the canvas's creations hook finds the file listed and adds no second item.
                if (auto shown = list.lock(); shown && listed)
                    shown->registerItem(*listed);
                store->write(title, content, canvas::WriteMode::replace, attachment, mediaType);
            });
        };
    auto tools = std::make_shared<videogen::RunwayTools>(std::move(dependencies));
    return { { std::string(videogen::RunwayTools::toolNames[0]) },
        [](const std::string& name) { return videogen::RunwayTools::definition(name); },
        [tools](const std::string& name, const ToolArguments& args) -> Expected<std::string> { return tools->execute(name, nlohmann::json(args)); } };
}

// The answer holds for this moment only: the mode, the keys and the server are asked afresh each
// time. With local-only on and ComfyUI answering, pictures are possible while songs and videos are
// not.
bool MediaAssembly::canMake(CreativeCapability capability) const
{
    const bool localOnly = m_shared.localOnlyMode()();
    switch (capability) {
    case CreativeCapability::imageGeneration:
        // Outside local-only mode the hosted image service is enough, so the short circuit skips
        // asking ComfyUI at all.
        return !localOnly || flux->checkComfyUI();
    case CreativeCapability::musicGeneration:
        // Local-only mode refuses songs even when ComfyUI could make them, because it keeps the
        // whole music tool off. Otherwise a key settles it, and the server is asked only when
        // there is none; videos follow the same order.
        return !localOnly && (songKey() || aceStep->checkComfyUI());
    case CreativeCapability::videoGeneration:
        return !localOnly && (videoKey() || flux->checkComfyUI());
    case CreativeCapability::speechSynthesis:
        break;
    }
    return true;
}

// Meant for a capability that `canMake` has just refused, and its branches mirror the reasons
// there. It does not test the server or the keys itself, so called at another time it would
// describe a trouble that may not exist.
std::string MediaAssembly::setupHint(CreativeCapability capability) const
{
    const bool localOnly = m_shared.localOnlyMode()();
    std::string_view comfy = endpoints.comfyUIBaseURL;
    // Trailing slashes are cut so the address reads well inside a sentence: one ending in `//`
    // loses both. Only the view shrinks; the stored address keeps its form for the connections.
    while (comfy.ends_with('/'))
        comfy.remove_suffix(1);
    switch (capability) {
    case CreativeCapability::imageGeneration:
        // No branch on the mode is needed here, since pictures are refused only in local-only
        // mode.
        return fmt::format("I can't make pictures right now: ComfyUI isn't answering at {0}, and local-only mode keeps the hosted image "
                           "service off. Start ComfyUI at {0} and ask again.\n",
            comfy);
    case CreativeCapability::musicGeneration:
        // Local-only mode is named first because starting ComfyUI or adding a key would change
        // nothing while it is on.
        if (localOnly)
            return "I can't compose songs while local-only mode is on: it keeps the music tool off. Turn local-only mode off, then start "
                   "ComfyUI with the ACE-Step checkpoint or add a Suno key in Models \u2192 Cloud API Keys.\n";
        return fmt::format("I can't compose songs right now: ComfyUI isn't answering at {0} and no Suno key is stored. Start ComfyUI at {0} "
                           "with the ACE-Step checkpoint, or add a Suno key in Models \u2192 Cloud API Keys.\n",
            comfy);
    case CreativeCapability::videoGeneration:
        if (localOnly)
            return "I can't make videos while local-only mode is on: it keeps the video tool off. Turn local-only mode off, then start "
                   "ComfyUI or add a Runway key in Models \u2192 Cloud API Keys.\n";
        return fmt::format("I can't make videos right now: ComfyUI isn't answering at {0} and no Runway key is stored. Start ComfyUI at {0}, "
                           "or add a Runway key in Models \u2192 Cloud API Keys.\n",
            comfy);
    case CreativeCapability::speechSynthesis:
        break;
    }
    // Speech and any value outside the enumerators end here with the general text.
    return std::string(chat::noCreativeEngineText);
}

void MediaAssembly::offerRoutes(GatewayServices& services) const
{
    // The route gets the key resolver rather than a key, and health below gets the presence test
    // itself, so a key added while the brain runs is noticed without offering the routes again.
    // The immune bus is a bare pointer and has to outlive the services.
    services.music = { songs, songKey, m_shared.immuneBus.get() };
    services.health.musicEngineInstalled = true;
    services.health.musicAPIKeyPresent = songKeyPresent;
}

} // namespace kiv::brain
