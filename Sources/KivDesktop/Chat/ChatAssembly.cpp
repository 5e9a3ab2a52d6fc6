#include "KivDesktop/Chat/ChatAssembly.h"

#include "KivAppKitQt/ChatCostObserver.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Brain.h"
#include "KivChat/BrainChatServices.h"
#include "KivChat/ChatViewModel.h"
#include "KivChat/KeptTurnsState.h"
#include "KivDesktop/Chat/ChatViewsWiring.h"
#include "KivDesktop/Hosts/AgentRegistryClient.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivUsage/UsageStore.h"
#include "KivBase/KIVLog.h"

#include <QQmlContext>

#include <fmt/format.h>

namespace kiv::desktop {

namespace {

// The window's chat services as the brain offers them once it runs; while it
// does not, each step is skipped (the conversation store answers that it
// cannot open, and the session tries again at its next turn).
chat::ChatTurnServices lateBoundChatServices(BrainHost& host, brain::DesktopModeBridge& desktopMode, const std::string& dataDirectory)
{
    auto services = [&host]() -> std::optional<chat::ChatTurnServices> {
        if (!host.brain())
            return std::nullopt;
        return chat::chatTurnServices(*host.brain());
    };
    chat::ChatTurnServices late;
    // Kept turns wait on disk while no brain runs, for the store it opens.
    late.keptTurns.emplace(dataDirectory);
    late.openConversationStore = [services] {
        auto running = services();
        if (!running || !running->openConversationStore)
            return conversation::ConversationResult<std::unique_ptr<conversation::ConversationStore>>(std::unexpected(
                conversation::ConversationError::openFailed("the brain is not running (starting or stopped); the next turn opens the store")));
        return running->openConversationStore();
    };
    late.isIOSMirrorActive = [&desktopMode] { return desktopMode.isIOSMirrorActive(); };
    late.processExchange = [services](const std::string& user, const std::string& assistant, const std::string& model) {
        if (auto running = services(); running && running->processExchange)
            running->processExchange(user, assistant, model);
    };
    late.appendContinuityEvent = [services](const chat::ContinuityMessage& message) {
        if (auto running = services(); running && running->appendContinuityEvent)
            running->appendContinuityEvent(message);
    };
    late.distillConversationNow = [&host](const Uuid& id) {
        if (host.brain())
            host.brain()->distillConversationNow(id);
    };
    return late;
}

// The listed agents' names, which the bubbles show in place of the ids the
// messages keep.
void followAgentNames(chat::ChatViewModel& session, AgentRegistryClient& registry)
{
    auto apply = [&registry, raw = &session] {
        std::map<std::string, std::string> names;
        for (const auto& agent : registry.agents())
            if (!agent.displayName.empty())
                names[agent.id] = agent.displayName;
        raw->messageModel()->setAgentNames(std::move(names));
    };
    apply();
    QObject::connect(&registry, &AgentRegistryClient::agentsChanged, &session, apply);
}

} // namespace

ChatAssembly::ChatAssembly(DesktopCore& core, const HostsParts& hosts)
    : m_core(core)
    , m_hosts(hosts)
    , m_cost(std::make_unique<appkit::ChatCostObserver>(*core.shared->usage, core.settings, core.mainQueue))
    , m_keptTurns(std::make_unique<chat::KeptTurnsState>(conversation::KeptTurns(core.layout.data)))
    , m_storeWrites(std::make_shared<base::SerialWork>(core.mainQueue))
{
    configureChatViews(core.engine, core.scheduler, core.mainQueue, core.center, hosts.brainHost);
    core.engine.rootContext()->setContextProperty(QStringLiteral("keptTurns"), m_keptTurns.get());
}

ChatAssembly::~ChatAssembly() = default;

std::shared_ptr<chat::ChatViewModel> ChatAssembly::makeSession()
{
    auto session = std::make_shared<chat::ChatViewModel>(chat::ChatViewModel::Dependencies {
        .costObserver = *m_cost,
        .client = std::make_shared<chat::ChatStreamClient>(m_core.gateway.baseURLSource(), m_core.http,
            chat::ChatStreamClient::Options { .bearerToken = m_core.inApp.bearer() }),
        .persistence = chat::ChatHistoryPersistence::openForFirstWindow(m_core.layout.data),
        .mainQueue = m_core.mainQueue,
        .clock = m_core.scheduler,
        .services = lateBoundChatServices(m_hosts.brainHost, m_core.desktopMode, m_core.layout.data),
        .notifications = m_core.center,
        .scheduler = &m_core.scheduler,
        .keptState = m_keptTurns.get(),
        .storeWrites = m_storeWrites });
    // The host announces a stop before the brain goes, so the session lets
    // go of what it holds of that brain while it still exists.
    followAgentNames(*session, m_hosts.services.agentRegistry());
    auto& host = m_hosts.brainHost;
    QObject::connect(&host, &BrainHost::brainChanged, session.get(), [&host, raw = session.get()] {
        if (host.isRunning())
            raw->attachToBrain();
        else
            raw->detachFromBrain();
    });
    std::erase_if(m_sessions, [](const auto& made) { return made.expired(); });
    m_sessions.push_back(session);
    return session;
}

// Said after the sessions' writes have ended, a try of the kept turns that
// waits for a held file included, so what is said is what stays.
ChatAssembly::QuitWord ChatAssembly::sayKeptTurnsAtQuit(bool personAsked)
{
    m_storeWrites->finish();
    if (sayUnkeptTurnsAtQuit(personAsked))
        return QuitWord::lost;
    auto kept = m_keptTurns->file();
    if (kept.turnIds().empty())
        return QuitWord::none;
    if (const auto& brain = m_hosts.brainHost.brain(); brain && brain->conversationStore())
        (void)m_storeWrites->runAndWait([&kept, store = brain->conversationStore()] { return kept.storeInto(*store); });
    m_keptTurns->reread();
    const auto waiting = kept.turnIds().size();
    if (waiting == 0)
        return QuitWord::none;
    const auto text = fmt::format(fmt::runtime(kQuitNoticeFormat), waiting, kept.path());
    base::KIVLog::warn(text, "Kiv");
    sayAtQuit(text);
    return QuitWord::kept;
}

void ChatAssembly::sayAtQuit(const std::string& text, bool canStay)
{
    m_keptTurns->sayAtQuit(text, canStay);
    for (const auto& made : m_sessions)
        if (auto session = made.lock())
            session->showQuitNotice(text);
}

void ChatAssembly::stayAfterQuitWord()
{
    m_keptTurns->withdrawQuitNotice();
    for (const auto& made : m_sessions)
        if (auto session = made.lock())
            session->withdrawQuitNotice();
    base::KIVLog::info("Kiv stays open: the chat turns not saved are tried again", "Kiv");
}

// Turns neither file took are tried once more; those still not taken go
// with the program, and the window and the log say so before it does.
bool ChatAssembly::sayUnkeptTurnsAtQuit(bool personAsked)
{
    std::size_t lost = 0;
    std::string why;
    for (const auto& made : m_sessions) {
        if (auto session = made.lock()) {
            auto [count, reason] = session->keepUnkeptTurns();
            lost += count;
            if (count > 0)
                why = reason;
        }
    }
    if (lost == 0)
        return false;
    const auto text = fmt::format(fmt::runtime(kLostAtQuitFormat), lost, why);
    base::KIVLog::error(text, "Kiv");
    sayAtQuit(text, personAsked);
    return true;
}

} // namespace kiv::desktop
