#include "KivDesktop/Hosts/BrainHost.h"

#include "KivBase/KIVLog.h"
#include "KivBase/PortHolder.h"
#include "KivBrain/Assembly/GatewayAssembly.h"
#include "KivBrain/Brain.h"
#include "KivBrain/Gateway/GatewayServer.h"

namespace kiv::desktop {

BrainHost::BrainHost(brain::BrainOptions options, MainQueue& mainQueue, GatewayAddress* gateway, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_ownGateway(gateway ? nullptr : std::make_unique<GatewayAddress>(m_options.port))
    , m_gateway(gateway ? gateway : m_ownGateway.get())
    , m_mainQueue(mainQueue)
    , m_self(std::make_shared<BrainHost*>(this))
{
    // Read once for every brain this host starts, and for the notice below.
    if (!m_options.environment)
        m_options.environment = brain::BrainEnvironment::read();
    m_portWatch.setInterval(kPortWatchInterval);
}

BrainHost::~BrainHost()
{
    shutdown();
    for (auto& thread : m_threads)
        if (thread.joinable())
            thread.join();
    m_self.reset();
}

void BrainHost::launch()
{
    if (m_startRequested)
        return;
    m_startRequested = true;
    const auto& key = m_options.environment->cloudAPIKeyVariable;
    if (!key || key->empty())
        // The Models window says which cloud models lack a key; a start without one is the usual case.
        base::KIVLog::debug(kMissingKeyNotice, "KivDesktop");
    auto options = m_options;
    options.pairingRouter = pairingRouter;
    options.tokenVerifier = tokenVerifier;
    options.shellConfirmer = shellConfirmer;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        generation = m_generation;
    }
    runInBackground([this, generation, options = std::move(options), self = std::weak_ptr(m_self)]() mutable {
        auto started = makeBrain(std::move(options));
        // Shut down meanwhile: nobody will publish this brain, so it stops here.
        if (!holdUntilPublished(generation, started.brain)) {
            if (started.brain)
                started.brain->stop();
            return;
        }
        started.brain = nullptr;
        m_mainQueue.post([self, generation, failed = std::move(started)]() mutable {
            if (auto host = self.lock())
                (*host)->publish(generation, std::move(failed));
        });
    });
}

bool BrainHost::holdUntilPublished(std::uint64_t generation, std::shared_ptr<brain::Brain>& brain)
{
    std::lock_guard lock(m_mutex);
    if (generation != m_generation)
        return false;
    m_held = std::move(brain);
    return true;
}

BrainHost::Started BrainHost::makeBrain(brain::BrainOptions options) const
{
    auto port = options.port;
    auto portSource = options.portSource;
    auto made = brain::Brain::create(std::move(options));
    if (!made)
        return { nullptr, made.error().message, std::nullopt };
    std::shared_ptr<brain::Brain> brain(std::move(*made));
    if (auto started = brain->start(); !started) {
        if (started.error().kind == brain::BrainError::Kind::portInUse)
            return { nullptr, brain::GatewayAssembly::portInUseSentence(port, portSource) + ". " + std::string(kStartsOnceFree), port };
        return { nullptr, started.error().description(), std::nullopt };
    }
    return { std::move(brain), std::nullopt, std::nullopt };
}

void BrainHost::publish(std::uint64_t generation, Started failed)
{
    std::shared_ptr<brain::Brain> held;
    {
        // A shutdown since the start took the held brain and stopped it.
        std::lock_guard lock(m_mutex);
        if (generation != m_generation)
            return;
        held = std::exchange(m_held, nullptr);
    }
    if (!held) {
        m_startupError = std::move(failed.error);
        Q_EMIT startupErrorChanged();
        if (failed.heldPort)
            watchHeldPort(*failed.heldPort);
        return;
    }
    m_brain = std::move(held);
    // Before anyone hears of the brain, so every client dials the port it
    // listens on (the system's pick when asked for 0).
    m_gateway->setBoundPort(m_brain->gateway().boundPort().value_or(m_options.port));
    m_gateway->setListenHost(m_brain->gateway().bindHost());
    m_gateway->setDialHost(m_brain->gateway().host());
    Q_EMIT brainChanged();
    if (m_startupError) {
        m_startupError.reset();
        Q_EMIT startupErrorChanged();
    }
    m_persistenceFailure.reset();
    if (!m_brain->persistenceAvailable())
        m_persistenceFailure = m_brain->persistenceFailure().value_or(std::string(kNoHistoryText));
    Q_EMIT persistenceFailureChanged();
}

// The start failed on the port alone; the next one begins once nothing
// listens there, and its outcome replaces the notice.
void BrainHost::watchHeldPort(std::uint16_t port)
{
    m_portWatch.disconnect();
    QObject::connect(&m_portWatch, &QTimer::timeout, this, [this, port] {
        if (base::tcpPortListened(port))
            return;
        m_portWatch.stop();
        m_startRequested = false;
        launch();
    });
    m_portWatch.start();
}

void BrainHost::shutdown()
{
    m_portWatch.stop();
    std::shared_ptr<brain::Brain> held;
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        held = std::exchange(m_held, nullptr);
    }
    m_startRequested = false;
    if (held)
        stopInBackground(std::move(held));
    if (auto running = std::exchange(m_brain, nullptr)) {
        Q_EMIT brainChanged();
        stopInBackground(std::move(running));
    }
}

void BrainHost::stopInBackground(std::shared_ptr<brain::Brain> brain)
{
    runInBackground([brain = std::move(brain), askedAt = m_quitAskedAt]() mutable {
        brain->stop(askedAt, autonomy::QuitLine::atTheProcessEnd);
        // Whoever still holds it (a window's chat session) releases it on the
        // main thread later; the gateway is already closed.
        brain.reset();
    });
}

void BrainHost::runInBackground(std::function<void()> work)
{
    std::lock_guard lock(m_mutex);
    ++m_busy;
    m_threads.emplace_back([this, work = std::move(work)] {
        work();
        std::lock_guard lock(m_mutex);
        --m_busy;
        m_idle.notify_all();
    });
}

bool BrainHost::waitUntilIdle(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, limit, [this] { return m_busy == 0; });
}

} // namespace kiv::desktop

#include "moc_BrainHost.cpp"
