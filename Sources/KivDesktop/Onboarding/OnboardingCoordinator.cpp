/*
 * Drives the first-run flow from the first look at the machine to the stored completion flag.
 * Starting it creates the step machine and the concierge screen, then examines the machine on a
 * worker thread and applies the findings on the main thread, where the setup model's download may
 * start. Reaching the last step finishes at once if nothing runs; otherwise a waiting flag is set,
 * and the download and pull handlers finish the flow later. Installer changes come from any thread
 * and are posted to the main queue first. Step models can be made only once the flow has begun.
 */
#include "KivDesktop/Onboarding/OnboardingCoordinator.h"

#include "KivAppKitQt/UrlOpener.h"
#include "KivBase/KIVLog.h"
#include "KivDesktop/Onboarding/MicPermissionStepModel.h"
#include "KivDesktop/Onboarding/ModelPickerStepModel.h"
#include "KivDesktop/Onboarding/OllamaInstallStepModel.h"
#include "KivDesktop/Onboarding/OnboardingStateModel.h"
#include "KivDesktop/Onboarding/SetupBrainDownloadModel.h"
#include "KivDesktop/Onboarding/SetupConciergeScreenModel.h"
#include "KivDesktop/Onboarding/StraightUpContentMap.h"
#include "KivConfig/AppConfig.h"
#include "KivOnboarding/OllamaInstaller.h"
#include "KivOnboarding/OnboardingText.h"
#include "KivOnboarding/SetupBrain.h"
#include "KivOnboarding/SetupConcierge.h"
#include "KivUserDefaults/UserDefaults.h"

namespace kiv::desktop {

namespace {

using PullPhase = onboarding::OllamaInstaller::PullPhase;
using Step = onboarding::OnboardingState::Step;

} // namespace

// The queue is read from the stored dependencies, since the parameter has been moved from by then.
OnboardingCoordinator::OnboardingCoordinator(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_work(m_deps.mainQueue)
{
    connect(&m_deps.download, &SetupBrainDownloadModel::changed, this, &OnboardingCoordinator::downloadChanged);
    // The switch may be thrown on any thread; the note follows on this one.
    QPointer<OnboardingCoordinator> self(this);
    // The guarded pointer turns null with the coordinator, so a notification still queued at that
    // time does nothing.
    m_localOnlyObserver = m_deps.center.addObserver(
        config::AppConfig::localOnlyModeDidChange,
        [self](const notify::Notification&) {
            if (self)
                Q_EMIT self->localOnlyModeChanged();
        },
        m_deps.mainQueue);
}

// Defined here because the header only forward-declares the types its unique pointers own, and
// deleting them needs the full types.
OnboardingCoordinator::~OnboardingCoordinator() = default;

QObject* OnboardingCoordinator::stateObject() const
{
    return m_state.get();
}

QObject* OnboardingCoordinator::conciergeScreenObject() const
{
    return m_conciergeScreen.get();
}

QString OnboardingCoordinator::termsURL() const
{
    return QString::fromStdString(onboarding::legalTermsURL());
}

QString OnboardingCoordinator::privacyURL() const
{
    return QString::fromStdString(onboarding::legalPrivacyURL());
}

bool OnboardingCoordinator::localOnlyMode() const
{
    return m_deps.config.localOnlyMode();
}

QVariantMap OnboardingCoordinator::straightUpContent() const
{
    return straightUpContentMap(loadStraightUpContent());
}

void OnboardingCoordinator::begin()
{
    // Showing the layer again keeps the step machine, and the user's place in it; neither the gate
    // nor the machine is asked a second time.
    if (!m_state) {
        bool showConcierge = onboarding::SetupConciergeGate::shouldShowConcierge(m_deps.gate);
        m_state = std::make_unique<OnboardingStateModel>(m_deps.settings, showConcierge, m_deps.scheduler);
        connect(m_state.get(), &OnboardingStateModel::stepChanged, this, &OnboardingCoordinator::stepChanged);
        // The screen refers to the step machine, so it is made after it and, by the order of the
        // members, destroyed before it.
        m_conciergeScreen = std::make_unique<SetupConciergeScreenModel>(SetupConciergeScreenModel::Dependencies {
            .state = *m_state,
            .concierge = m_deps.concierge,
            .agent = m_deps.agent,
            .download = m_deps.download,
            .setupBrain = m_deps.setupBrain,
            .mainQueue = m_deps.mainQueue,
            .openURL = [this](const std::string& url) { return openLink(QString::fromStdString(url)).toStdString(); },
            .lookAgain = [this] { lookAtTheMachine(Look::again); } });
        // Both the state and the screen property notify through this signal, so it waits until
        // both objects exist.
        Q_EMIT stateChanged();
        lookAtTheMachine(Look::first);
    }
}

// The concierge offers only what can succeed here: the setup model is
// downloaded (and the one-tap setup offered) only when its file can be
// verified, the engine's setup only when Ollama answers or can be started.
void OnboardingCoordinator::lookAtTheMachine(Look look)
{
    // A look asked for while another runs is dropped, not queued. The flag is set and cleared on
    // the main thread, so it needs no lock.
    if (m_looking)
        return;
    m_looking = true;
    struct Found {
        onboarding::ConciergeAvailability availability;
        bool chatModelsInstalled { false };
    };
    // The first function runs on a worker thread, because asking the server can block; the second
    // runs back on the main thread. The worker gets copies of the gate options and of the
    // installed flag, and never touches the coordinator's own members.
    m_work.run(
        [download = &m_deps.download, agent = &m_deps.agent, installed = m_deps.setupBrain.isModelInstalled(), gate = m_deps.gate, look] {
            // With the model installed, the download is not asked whether it can verify the file.
            Found found { .availability = {
                              .setupModelVerifiable = installed || download->canVerify(),
                              .ollamaAnswers = agent->ollamaAnswers(),
                              .ollamaInstallable = agent->ollamaInstallable(),
                          } };
            // The first look skips this because the gate was asked just before it. The gate's
            // answer is negated: no need to show the concierge means chat models are there.
            if (look == Look::again && found.availability.ollamaAnswers)
                found.chatModelsInstalled = !onboarding::SetupConciergeGate::shouldShowConcierge(gate);
            return found;
        },
        [this](Found found) {
            // Cleared before the findings are applied, so that a look requested by what follows is
            // not dropped.
            m_looking = false;
            const auto& availability = found.availability;
            // Nothing to download: the installed models are used, as when
            // Kiv starts with them there.
            if (found.chatModelsInstalled && m_state && m_state->currentStep() == Step::concierge)
                m_state->leaveConcierge();
            if (m_conciergeScreen)
                m_conciergeScreen->setOffer(onboarding::conciergeOffer(availability));
            // The installed model is checked again because it may have arrived during the look.
            // The started flag is never cleared here, so a later look does not start the download
            // a second time, even after a failure.
            if (!availability.setupModelVerifiable || m_brainDownloadStarted || m_deps.setupBrain.isModelInstalled())
                return;
            m_brainDownloadStarted = true;
            m_deps.download.download();
        });
}

void OnboardingCoordinator::setCodingToolSetup(QObject* factory)
{
    if (factory == m_codingToolSetup)
        return;
    // Held by a guarded pointer, so the property reads null once the factory is destroyed.
    m_codingToolSetup = factory;
    Q_EMIT codingToolSetupChanged();
}

QObject* OnboardingCoordinator::makeStep(const QString& name, QObject* owner)
{
    // Each step model needs the step machine, so a view that asks before the flow has begun gets
    // null.
    if (!m_state)
        return nullptr;
    if (name == QLatin1String("ollamaInstall")) {
        auto* step = new OllamaInstallStepModel({ .state = *m_state, .installer = m_deps.installer, .work = m_work }, owner);
        // Qt drops the connection when either end is destroyed, so a step that goes with its owner
        // needs no disconnecting.
        connect(this, &OnboardingCoordinator::installerUpdated, step, &OllamaInstallStepModel::installerChanged);
        return step;
    }
    if (name == QLatin1String("modelPicker")) {
        auto* step = new ModelPickerStepModel(
            { .state = *m_state, .installer = m_deps.installer, .work = m_work, .ramGB = m_deps.machine.ramGB() }, owner);
        connect(this, &OnboardingCoordinator::installerUpdated, step, &ModelPickerStepModel::installerChanged);
        return step;
    }
    if (name == QLatin1String("micPermission"))
        return new MicPermissionStepModel({ .state = *m_state, .permission = m_deps.mediaPermission, .mainQueue = m_deps.mainQueue }, owner);
    return nullptr;
}

QString OnboardingCoordinator::openLink(const QString& url) const
{
    auto opened = m_deps.urlOpener.open(url.toStdString());
    if (opened)
        return {};
    base::KIVLog::warn(opened.error().message, "Onboarding");
    return QString::fromStdString(opened.error().message);
}

bool OnboardingCoordinator::pullRunning() const
{
    return m_deps.installer.modelPhase().phase == PullPhase::pulling;
}

bool OnboardingCoordinator::downloadRunning() const
{
    auto phase = m_deps.download.phase();
    // Verifying counts as running, so the flow also waits for the check that follows the transfer.
    return phase == QLatin1String("downloading") || phase == QLatin1String("verifying");
}

void OnboardingCoordinator::installerChanged()
{
    QPointer<OnboardingCoordinator> self(this);
    // The phase is read when the posted call runs, not when the change was reported, so several
    // quick changes may all see the latest one.
    m_deps.mainQueue.post([self] {
        if (self)
            self->pullChanged();
    });
}

void OnboardingCoordinator::stepChanged()
{
    // The pull pill depends on the step as well as on the pull, so its properties are announced at
    // each step.
    Q_EMIT statusChanged();
    if (!m_state || m_state->currentStep() != Step::complete)
        return;
    if (!pullRunning() && !downloadRunning()) {
        finish();
        return;
    }
    // From here on the download and pull handlers may end the flow. For example, with the download
    // still "verifying" at the last step, the finish comes from the download handler.
    m_awaitingModelPull = true;
    Q_EMIT workChanged();
}

void OnboardingCoordinator::downloadChanged()
{
    Q_EMIT statusChanged();
    if (!m_awaitingModelPull)
        return;
    Q_EMIT workChanged();
    // Unlike the end of a pull, the end of the download finishes the flow only if no pull is
    // running.
    if (!pullRunning() && !downloadRunning())
        finish();
}

// A pull that ends ends the flow, even with the download still going: the
// download goes on behind the shell.
void OnboardingCoordinator::pullChanged()
{
    bool running = pullRunning();
    // Only the step from running to stopped ends the flow. Progress reports go from true to true
    // and change nothing. If the flow waits for the download alone, an installer report goes from
    // false to false, and the flow keeps waiting.
    bool changed = running != m_pullWasRunning;
    // Recorded even when nobody is waiting yet, so the comparison is right once the last step is
    // reached.
    m_pullWasRunning = running;
    Q_EMIT installerUpdated();
    Q_EMIT statusChanged();
    if (!m_awaitingModelPull)
        return;
    Q_EMIT workChanged();
    if (changed && !running)
        finish();
}

void OnboardingCoordinator::finish()
{
    if (m_finished)
        return;
    // Set before the signal, so a handler that leads back here cannot finish twice. The completion
    // flag is stored first too, so whoever hears the signal already finds it.
    m_finished = true;
    (void)m_deps.settings.setBool(onboarding::OnboardingState::completedKey, true);
    Q_EMIT finished();
}

QString OnboardingCoordinator::finishingDetail() const
{
    // When both are running, the download is named first; the status line chooses in the same
    // order, so the two lines speak of the same work.
    if (downloadRunning())
        return QStringLiteral("Almost ready — finishing Vello's brain");
    auto pull = m_deps.installer.modelPhase();
    if (pull.phase != PullPhase::pulling)
        return QStringLiteral("Almost done.");
    return QString::fromStdString("Downloading " + pull.model);
}

QString OnboardingCoordinator::finishingStatus() const
{
    if (downloadRunning())
        return ambientStatusText();
    auto pull = m_deps.installer.modelPhase();
    if (pull.phase != PullPhase::pulling)
        return {};
    return QString::fromStdString(onboarding::pullPercentLine(pull.percent, pull.status));
}

QString OnboardingCoordinator::ambientStatusText() const
{
    return QString::fromStdString(onboarding::ambientStatusText(m_deps.download.status()));
}

// Only from the explainer on: before it, the steps that start a pull show
// it themselves.
QString OnboardingCoordinator::pullPill() const
{
    // The steps are compared by their raw numbers, so this relies on their order: a step placed
    // after the model picker shows the pill, one placed before it does not.
    if (!m_state || m_state->step() <= onboarding::OnboardingState::raw(Step::modelPicker))
        return {};
    switch (m_deps.installer.modelPhase().phase) {
    case PullPhase::pulling:
        return QStringLiteral("pulling");
    case PullPhase::failed:
        return QStringLiteral("failed");
    default:
        return {};
    }
}

QString OnboardingCoordinator::pullPillText() const
{
    auto pull = m_deps.installer.modelPhase();
    // Any phase but a failed one reads as downloading, so the text has meaning only while the pill
    // is shown.
    if (pull.phase == PullPhase::failed)
        return QString::fromStdString(onboarding::pullFailedText(pull.failure));
    return QString::fromStdString("Downloading " + pull.model);
}

QString OnboardingCoordinator::pullPillLine() const
{
    auto pull = m_deps.installer.modelPhase();
    return QString::fromStdString(onboarding::pullPercentLine(pull.percent, pull.status));
}

} // namespace kiv::desktop

#include "moc_OnboardingCoordinator.cpp"
