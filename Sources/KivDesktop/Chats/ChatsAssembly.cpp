/*
 * Connects the Chats app and the chat history browsers to the running brain. The constructor
 * registers the app's factory and hands the browsers to QML, and their models read through one
 * worker that asks brainStore() for the store at each job, so a restarted brain is picked up
 * without rebuilding them. News of stored turns travels the other way: the brain's bus wakes a
 * stream, a task on the main queue drains it, and the view's callback runs.
 */
#include "KivDesktop/Chats/ChatsAssembly.h"

#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Brain.h"
#include "KivChat/WorkbenchChatBridge.h"
#include "KivConversation/TurnEventBus.h"
#include "KivDesktop/Chats/ChatHistoryAppViewModel.h"
#include "KivDesktop/Chats/ChatHistoryViewModel.h"
#include "KivDesktop/Chats/ChatsAppControl.h"
#include "KivDesktop/Chats/ChatsAppViewModel.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/Shell/ControlledApp.h"
#include "KivDesktop/Shell/DesktopState.h"

#include <QQmlContext>

#include <algorithm>

namespace kiv::desktop {

namespace {

// The store the brain's chats are written to, while a brain runs.
ChatsStoreWorker::StoreSource brainStore(BrainHost& brainHost)
{
    // Looked up at each job and not kept here; the shared pointer returned holds that store open
    // for the job even if the brain goes meanwhile.
    return [&brainHost]() -> Expected<std::shared_ptr<conversation::ConversationStore>> {
        const auto& brain = brainHost.brain();
        if (!brain)
            return fail("the brain is still starting; try again in a moment");
        if (!brain->conversationStore())
            return fail("the brain runs without its conversation store (see the log for why it did not open)");
        return brain->conversationStore();
    };
}

// The running brain's stored turns, each batch that arrives together
// answered by one `changed` on the main queue; nothing without a brain.
std::shared_ptr<conversation::TurnStream> storedTurns(const BrainHost& brainHost, MainQueue& queue, std::function<void()> changed)
{
    const auto& brain = brainHost.brain();
    auto* bus = brain ? brain->hostedServices().turnEvents : nullptr;
    if (!bus)
        return nullptr;
    std::shared_ptr<conversation::TurnStream> stream = bus->subscribe();
    // The stream keeps this callback, so a strong pointer in it would keep the stream alive for
    // good.
    stream->setWakeup([weak = std::weak_ptr(stream), changed = std::move(changed), &queue] {
        queue.post([weak, changed] {
            auto held = weak.lock();
            bool stored = false;
            // One task drains whatever has arrived: if three turns queue three tasks before the
            // first runs, that one calls `changed` once and the other two find nothing. Once the
            // stream is gone, `held` is null and nothing is called.
            while (held && held->tryNext())
                stored = true;
            if (stored)
                changed();
        });
    });
    return stream;
}

// The names of the agents the desktop lists, read afresh at each lookup.
AgentNames listedAgentNames(const AgentRegistryClient& registry)
{
    return [&registry](std::string_view agentID) {
        // An id the registry does not list gives an empty name, which the caller has to handle.
        auto listed = std::ranges::find(registry.agents(), agentID, &Agent::id);
        return listed == registry.agents().end() ? std::string() : listed->displayName;
    };
}

// What one subscription keeps, shared so that the brainChanged slot can swap the stream under it.
struct StoredTurnsFollow {
    std::shared_ptr<conversation::TurnStream> stream;
    QMetaObject::Connection brainChanged;
};

} // namespace

ChatsAssembly::ChatsAssembly(DesktopCore& core, const HostsParts& hosts, chat::KeptTurnsState& keptTurns)
    : m_core(core)
    , m_brainHost(hosts.brainHost)
    , m_keptTurns(keptTurns)
    , m_control(std::make_shared<ChatsAppControl>(core.controls, core.center))
    , m_agentNames(listedAgentNames(hosts.services.agentRegistry()))
    , m_worker(core.mainQueue, brainStore(hosts.brainHost))
{
    core.hooks.ownApps.emplace_back("kiv.chats", [this] {
        return std::make_shared<ControlledApp>(ControlledAppFacts { .id = "kiv.chats",
                                                   .displayName = "Chats",
                                                   .icon = "bubble.left.and.bubble.right.fill",
                                                   .removable = true,
                                                   .viewSource = "qrc:/qt/qml/Kiv/Desktop/ChatsAppView.qml" },
            m_core.mainQueue, m_core.controls, m_control, [this] { return makeViewModel(); });
    });
    // Made in the body because m_browsers is declared before m_worker: in the initialiser list it
    // would get a worker not yet constructed.
    m_browsers = std::make_unique<ChatHistoryBrowsers>(m_worker, core.center, m_agentNames, core.layout.data);
    core.engine.rootContext()->setContextProperty(QStringLiteral("chatHistoryBrowsers"), m_browsers.get());
}

// Defaulted here because the header only declares ChatHistoryBrowsers, and its unique_ptr needs
// the whole type to delete it.
ChatsAssembly::~ChatsAssembly() = default;

QObject* ChatsAssembly::makeViewModel()
{
    return new ChatsAppViewModel({ .worker = m_worker,
        .control = *m_control,
        .center = m_core.center,
        .mainQueue = m_core.mainQueue,
        .bridge = chat::WorkbenchChatBridge::shared(),
        .localOnlyMode = m_core.shared->localOnlyMode(),
        .userDisplayName = [&settings = m_core.settings] { return settings.stringForKey(DesktopState::kUserDisplayNameKey).value_or(""); },
        .followStoredTurns = [this](std::function<void()> changed) { return followStoredTurns(std::move(changed)); },
        .keptTurns = &m_keptTurns,
        .dataDirectory = m_core.layout.data,
        .agentNames = m_agentNames });
}

Subscription ChatsAssembly::followStoredTurns(std::function<void()> changed)
{
    auto follow = std::make_shared<StoredTurnsFollow>();
    follow->stream = storedTurns(m_brainHost, m_core.mainQueue, changed);
    // Each brain has a store of its own: its turns are followed from its start.
    follow->brainChanged = QObject::connect(&m_brainHost, &BrainHost::brainChanged, &m_brainHost,
        [this, weak = std::weak_ptr(follow), changed] {
            // The slot holds `follow` weakly, so the subscription's own copy decides how long the
            // stream lives.
            if (auto held = weak.lock()) {
                // Replacing the stream drops the former brain's, and a drain still queued for that
                // one finds its weak pointer empty. Without a running brain this stores null.
                held->stream = storedTurns(m_brainHost, m_core.mainQueue, changed);
                // Called although no turn has arrived, since what the view shows was read from the
                // former brain's store.
                changed();
            }
        });
    return Subscription([follow] { QObject::disconnect(follow->brainChanged); });
}

ChatHistoryViewModel* ChatsAssembly::makeHistoryViewModel(QObject* parent)
{
    return new ChatHistoryViewModel(m_worker, parent);
}

} // namespace kiv::desktop
