/*
 * Registers the World app with the desktop and supplies its view model with what it needs from the
 * mesh, the settings and the gateway. Construction only adds an entry to the core's hooks; the app
 * is made when that entry is called, and the view model when the app calls its own factory.
 * Blocking work, such as reading the library's total, goes through m_work. The factories and some
 * callbacks hold a plain pointer to this object, so it must still exist when they are called.
 */
#include "KivDesktop/World/WorldAssembly.h"

#include "KivBase/Json.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivDesktop/Mesh/DesktopMeshAssembly.h"
#include "KivDesktop/Mesh/MeshIdentityDestroyer.h"
#include "KivDesktop/Shell/BuiltinApps.h"
#include "KivDesktop/Shell/ControlledApp.h"
#include "KivWorld/WorldViewModel.h"


namespace kiv::desktop {

namespace {

constexpr std::chrono::seconds kStatsTimeout { 10 };
constexpr std::size_t kMaxStatsBytes = 256 * 1024;

// Empty when the body is not a JSON object or the total is missing or not an integer; 12.5 and
// "12" are both refused.
std::optional<long long> totalMemories(const std::string& body)
{
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const auto* total = json::find(*parsed, "total_memories");
    if (!total || !total->is_number_integer())
        return std::nullopt;
    return total->get<long long>();
}

} // namespace

WorldAssembly::WorldAssembly(DesktopCore& core, const DesktopMeshAssembly& mesh)
    : m_core(core)
    , m_memoryStats(core.gateway, "/v1/memory/stats")
    , m_destroyer(std::make_shared<MeshIdentityDestroyer>(mesh.runtime(), *core.shared->keychain, core.layout.data + "/mesh"))
    , m_work(core.mainQueue)
{
    // The devices and the runtime are fetched now and captured, so the entry does not refer to the
    // mesh assembly afterwards.
    core.hooks.ownApps.emplace_back(kWorldAppID, [this, &core, devices = mesh.devices(), runtime = mesh.runtime()] {
        return std::make_shared<ControlledApp>(ControlledAppFacts { .id = kWorldAppID,
                                                   .displayName = "World",
                                                   .icon = "globe.americas",
                                                   .removable = false,
                                                   .viewSource = "qrc:/qt/qml/Kiv/World/WorldAppView.qml" },
            core.mainQueue, core.controls, nullptr, [this, &core, devices, runtime] {
                // The destroy callback shares ownership of the destroyer, while the library and
                // background callbacks go through this object. Background work returns a dummy 0
                // because m_work.run passes a result on to its second function, which ignores it
                // here.
                return new world::WorldViewModel({ .devices = devices,
                    .runtime = runtime,
                    .settings = &core.settings,
                    .scheduler = &core.scheduler,
                    .earthImageFolder = QString::fromStdString(core.options.worldEarthImageFolder.value_or("")),
                    .destroyIdentity = [destroyer = m_destroyer](auto done) { destroyer->destroy(std::move(done)); },
                    .libraryTotal = [this](auto done) { readLibraryTotal(std::move(done)); },
                    .inBackground = [this](std::function<void()> work) { m_work.run([work = std::move(work)] { work(); return 0; }, [](int) { }); },
                    .now = {} });
            });
    });
}

WorldAssembly::~WorldAssembly() = default;

void WorldAssembly::readLibraryTotal(std::function<void(std::optional<long long>)> done)
{
    // The desktop's own read, known to the gateway by the desktop's credentials.
    auto request = m_core.inApp.requestTo("GET", m_memoryStats.text());
    // The request is built before this point and captured by value, so the work itself does not
    // touch the core.
    m_work.run(
        [this, request]() -> std::optional<long long> {
            http::RequestOptions options;
            options.connectTimeout = kStatsTimeout;
            options.idleTimeout = kStatsTimeout;
            // The absolute limit bounds the whole exchange, which the idle limit alone would not
            // do for an answer that trickles in.
            options.absoluteTimeout = kStatsTimeout;
            options.maxBodyBytes = kMaxStatsBytes;
            auto answer = m_http.sendReadingRefusals(request, options);
            // A failure gives no value rather than 0, so the caller can tell an unknown total from
            // an empty library.
            if (!answer || answer->status != 200)
                return std::nullopt;
            return totalMemories(answer->body);
        },
        std::move(done));
}

} // namespace kiv::desktop
