#include "KivBrain/Brain.h"

#include "KivDesktop/Hosts/BrainSubscriptionHolder.h"

#include <fmt/format.h>

namespace kiv::desktop {

namespace {

std::string_view yesNo(bool value)
{
    return value ? "true" : "false";
}

} // namespace

BrainSubscriptionHolder::BrainSubscriptionHolder(const DebugTrace& trace, MainQueue& mainQueue, RegisterApp registerApp, QObject* parent)
    : QObject(parent)
    , m_trace(trace)
    , m_mainQueue(mainQueue)
    , m_registerApp(std::move(registerApp))
    , m_self(std::make_shared<BrainSubscriptionHolder*>(this))
{
}

void BrainSubscriptionHolder::bind(BrainHost& brainHost, AppHostAccess appHost, AutonomyHost& autonomy)
{
    m_trace.append(kTraceTag, fmt::format("bind called; bound already? {}; brain running? {}", yesNo(m_bound), yesNo(brainHost.brain() != nullptr)));
    if (m_bound) {
        m_trace.append(kTraceTag, "EARLY RETURN — already bound");
        return;
    }
    m_trace.append(kTraceTag, "subscribing to BrainHost's brain changes");
    m_bound = true;
    m_brainHost = &brainHost;
    m_appHost = std::move(appHost);
    m_autonomy = &autonomy;
    connect(&brainHost, &BrainHost::brainChanged, this, &BrainSubscriptionHolder::brainChanged);
    brainChanged();
}

void BrainSubscriptionHolder::brainChanged()
{
    if (!m_brainHost || !m_brainHost->brain())
        return;
    m_trace.append(kTraceTag, "sink fired — memory store missing? no");
    m_mainQueue.post([self = std::weak_ptr(m_self), brain = std::weak_ptr(m_brainHost->brain())] {
        auto holder = self.lock();
        auto running = brain.lock();
        if (holder && running)
            (*holder)->registerFor(running);
    });
}

void BrainSubscriptionHolder::registerFor(const std::shared_ptr<brain::Brain>& brain)
{
    m_autonomy->attachBrain(brain->hostedServices());
    if (m_registerApp) {
        m_registerApp(std::make_shared<BrainBackedApp>(std::string(kMemoryAppID), "Mind", "brain", false, brain));
        m_registerApp(std::make_shared<BrainBackedApp>("ai.qavo.apps.knowledge-wiki", "Wiki", "books.vertical.fill", false, brain));
        m_registerApp(std::make_shared<BrainBackedApp>("kiv.virurodo", "Mods", "shippingbox", false, brain));
        m_registerApp(std::make_shared<BrainBackedApp>("kiv.chats", "Chats", "bubble.left.and.bubble.right.fill", true, brain));
    }
    if (m_appHost.activeAppID && m_appHost.activate && m_appHost.activeAppID() == std::string(kMemoryAppID))
        m_appHost.activate(std::string(kMemoryAppID));
}

} // namespace kiv::desktop

// Compiled here rather than in the shared moc unit, where Qt would come
// before the brain headers of other files.
#include "moc_BrainSubscriptionHolder.cpp"
