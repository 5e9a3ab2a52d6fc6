#include "KivDesktop/WalkieTalkie/WalkieTalkieAssembly.h"

#include "KivBase/KIVLog.h"
#include "KivBrain/Chat/Roads/RoutingCallbacks.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Canvas/ActiveAgentAvatarModel.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/WalkieTalkie/WalkieTalkieController.h"
#include "KivDesktop/Workbench/BarCluster.h"
#include "KivTheme/Theme.h"

#include <QQmlComponent>
#include <QQuickWindow>

#include <condition_variable>
#include <mutex>

namespace kiv::desktop {

namespace {

using brain::TurnID;

std::optional<Uuid> uuidOf(const std::optional<TurnID>& id)
{
    if (!id)
        return std::nullopt;
    return Uuid::parse(brain::chat::turnIDText(*id));
}

// The brain's exchange as the window's session stores it, question and reply
// together; the question's agent is the window's own, set as it goes in.
chat::InjectedExchange injectedOf(const brain::MirroredExchange& exchange, const std::string& surface, std::optional<std::string> replyAgent)
{
    chat::InjectedExchange injected { .question = { exchange.question.text, uuidOf(exchange.question.id) }, .surface = surface };
    if (exchange.reply)
        injected.reply = chat::InjectedLine { exchange.reply->text, uuidOf(exchange.reply->id), std::move(replyAgent) };
    return injected;
}

// The gateway's thread waits here for the reply the main thread finds; a
// relay that is dropped unanswered (the program quitting) answers nothing.
class ReplyHandoff {
public:
    void answer(std::optional<brain::RelayedReply> reply)
    {
        std::lock_guard lock(m_mutex);
        if (m_answered)
            return;
        m_answered = true;
        m_reply = std::move(reply);
        m_wake.notify_all();
    }
    std::optional<brain::RelayedReply> wait()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_answered; });
        return m_reply;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_answered { false };
    std::optional<brain::RelayedReply> m_reply;
};

} // namespace

// The controller as the hooks reach it; emptied on the main thread when the
// assembly goes, and read only there.
struct WalkieTalkieAssembly::Reach {
    MainQueue& mainQueue;
    WalkieTalkieController* controller { nullptr };

    // Runs `work` with the controller on the main thread: at once when
    // called there, else queued; nothing once the controller is gone.
    static void onMain(const std::shared_ptr<Reach>& reach, std::function<void(WalkieTalkieController&)> work)
    {
        if (reach->mainQueue.isMainThread()) {
            if (reach->controller)
                work(*reach->controller);
            return;
        }
        reach->mainQueue.post([reach, work = std::move(work)] {
            if (reach->controller)
                work(*reach->controller);
        });
    }
};

WalkieTalkieAssembly::WalkieTalkieAssembly(DesktopCore& core, const ShellParts& shell, ChatAssembly& chat,
    const VoiceParts& voice, const HostsParts& hosts, std::function<TranscriptionOutcome(const std::string& line)> transcription)
    : m_core(core)
    , m_theme(shell.theme)
    , m_avatar(std::make_unique<ActiveAgentAvatarModel>(hosts.services.activeAgent(), GatewayURL(core.gateway, ""), core.mainQueue, core.inApp.bearer()))
    , m_agents(std::make_unique<AgentPicker>(hosts.services.agentRegistry()))
{
    m_controller = std::make_unique<WalkieTalkieController>(WalkieTalkieController::Dependencies {
        .settings = core.settings,
        .desktopMode = core.desktopMode,
        .engine = voice.engine,
        .engineState = voice.state,
        .activeAgent = hosts.services.activeAgent(),
        .codingAgents = hosts.codingAgents,
        .scheduler = core.scheduler,
        .makeWindow = [this](WalkieTalkieController& controller) { return makeWindow(controller); },
        .makePrivateSession = [&chat] { return chat.makeSession(); },
        .transcription = std::move(transcription) });
    // Its window's QML takes a while to make: not before the first frame.
    core.hooks.afterFirstFrame.push_back([this] { m_controller->install(); });
    m_reach = std::make_shared<Reach>(Reach { core.mainQueue, m_controller.get() });
    bindBridgeHooks();
}

WalkieTalkieAssembly::~WalkieTalkieAssembly()
{
    m_reach->controller = nullptr;
    m_core.desktopMode.updateSlots([](brain::DesktopModeSlots& desktopSlots) {
        desktopSlots.showWalkieTalkie = nullptr;
        desktopSlots.hideWalkieTalkie = nullptr;
        desktopSlots.relayWalkieTalkieText = nullptr;
        desktopSlots.relayWalkieTalkieTextAndAwaitReply = nullptr;
        desktopSlots.echoWalkieTalkieExchange = nullptr;
        desktopSlots.mirrorIOSExchange = nullptr;
        desktopSlots.mirrorZuraziruExchange = nullptr;
        desktopSlots.applyIOSMirrorActive = nullptr;
        desktopSlots.setWalkieTalkieMicMuted = nullptr;
        desktopSlots.setWalkieTalkieTTSMuted = nullptr;
    });
    m_controller.reset();
}

std::unique_ptr<QQuickWindow> WalkieTalkieAssembly::makeWindow(WalkieTalkieController& controller)
{
    QQmlComponent component(&m_core.engine, QUrl(QString::fromLatin1(kWindowQml)));
    auto* created = component.isError() ? nullptr
                                        : component.createWithInitialProperties({ { QStringLiteral("controller"), QVariant::fromValue<QObject*>(&controller) },
                                              { QStringLiteral("theme"), QVariant::fromValue<QObject*>(&m_theme) },
                                              { QStringLiteral("avatar"), QVariant::fromValue<QObject*>(m_avatar.get()) },
                                              { QStringLiteral("agents"), QVariant::fromValue<QObject*>(m_agents.get()) } });
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(created));
    if (!window) {
        delete created;
        base::KIVLog::error("the window's QML failed: " + component.errorString().toStdString(), WalkieTalkieController::kLogTag);
    }
    return window;
}

// The gateway calls these on its own threads. Visibility and the phone
// mirror are the bridge's mirrors too: they change at once, so a reply that
// reads them right after sees the change; the window follows on the main
// thread.
void WalkieTalkieAssembly::bindBridgeHooks()
{
    auto& bridge = m_core.desktopMode;
    const std::string phone(WalkieTalkieController::kPhoneSurface);
    const std::string desktop(WalkieTalkieController::kDesktopSurface);
    const std::string codingAgent(WalkieTalkieController::kCodingAgentName);
    bridge.updateSlots([reach = m_reach, &bridge, phone, desktop, codingAgent](brain::DesktopModeSlots& slots) {
        slots.showWalkieTalkie = [reach, &bridge] {
            bridge.setWalkieTalkieVisible(true);
            Reach::onMain(reach, [](WalkieTalkieController& controller) { controller.show(); });
        };
        slots.hideWalkieTalkie = [reach, &bridge] {
            bridge.setWalkieTalkieVisible(false);
            Reach::onMain(reach, [](WalkieTalkieController& controller) { controller.hide(); });
        };
        slots.relayWalkieTalkieText = [reach](const std::string& text) {
            Reach::onMain(reach, [text](WalkieTalkieController& controller) { controller.relayUserText(text); });
        };
        slots.relayWalkieTalkieTextAndAwaitReply = [reach, phone](const std::string& text, std::optional<TurnID> userID,
                                                       std::optional<TurnID> assistantID) -> std::optional<brain::RelayedReply> {
            auto handoff = std::make_shared<ReplyHandoff>();
            std::shared_ptr<void> unanswered(nullptr, [handoff](void*) { handoff->answer(std::nullopt); });
            auto answer = [handoff, unanswered](std::optional<brain::RelayedReply> reply) { handoff->answer(std::move(reply)); };
            // The main thread cannot wait for itself: there it only starts the relay.
            const bool waits = !reach->mainQueue.isMainThread();
            Reach::onMain(reach, [text, userID, assistantID, phone, answer](WalkieTalkieController& controller) {
                controller.relayUserTextAndAwaitReply(text, uuidOf(userID), uuidOf(assistantID), phone, answer);
            });
            unanswered.reset();
            return waits ? handoff->wait() : std::nullopt;
        };
        slots.echoWalkieTalkieExchange = [reach, phone, codingAgent](const brain::MirroredExchange& exchange) {
            Reach::onMain(reach, [injected = injectedOf(exchange, phone, codingAgent)](WalkieTalkieController& controller) {
                controller.relayExchange(injected);
            });
        };
        slots.mirrorIOSExchange = [reach, phone](const brain::MirroredExchange& exchange) {
            Reach::onMain(reach, [injected = injectedOf(exchange, phone, std::nullopt)](WalkieTalkieController& controller) {
                if (controller.isPhoneMirrorActive())
                    controller.relayExchange(injected);
            });
        };
        slots.mirrorZuraziruExchange = [reach, desktop](const brain::MirroredExchange& exchange) {
            Reach::onMain(reach, [injected = injectedOf(exchange, desktop, std::nullopt)](WalkieTalkieController& controller) {
                controller.relayExchange(injected);
            });
        };
        slots.applyIOSMirrorActive = [reach, &bridge](bool active) {
            bridge.setIOSMirrorActiveMirror(active);
            Reach::onMain(reach, [active](WalkieTalkieController& controller) { controller.setPhoneMirrorActive(active); });
        };
        slots.setWalkieTalkieMicMuted = [reach](bool muted) {
            Reach::onMain(reach, [muted](WalkieTalkieController& controller) { controller.setMicMuted(muted); });
        };
        slots.setWalkieTalkieTTSMuted = [reach](bool muted) {
            Reach::onMain(reach, [muted](WalkieTalkieController& controller) { controller.setSpeakerMuted(muted); });
        };
    });
}

} // namespace kiv::desktop
