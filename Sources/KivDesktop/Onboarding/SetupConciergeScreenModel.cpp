/*
 * Turns the concierge's run, the setup model's download and the user's presses into what one
 * screen shows. Both sources signal changed; the handlers copy their news into m_input, from which
 * the onboarding functions derive title, content, footer and rows, and one changed signal makes
 * the view read everything again. Presses go the other way, to the concierge, the download or the
 * onboarding state, guarded by flags that also drive the buttons. Questions to the setup model run
 * on m_work and come back as m_answer.
 */
#include "KivDesktop/Onboarding/SetupConciergeScreenModel.h"

#include "KivDesktop/Onboarding/OnboardingStateModel.h"
#include "KivDesktop/Onboarding/SetupBrainDownloadModel.h"
#include "KivDesktop/Onboarding/SetupConciergeModel.h"
#include "KivOnboarding/SetupBrain.h"

#include <QVariantMap>


namespace kiv::desktop {

namespace {

using Stage = onboarding::SetupConciergeAgent::Stage;
using RowState = onboarding::ConciergeStepRow::State;

QString qText(const std::string& text)
{
    return QString::fromStdString(text);
}

QString rowStateName(RowState state)
{
    // There is no default case, so a compiler with switch warnings on can point out a state added
    // later; such a state would reach the view as an empty string.
    switch (state) {
    case RowState::pending:
        return QStringLiteral("pending");
    case RowState::active:
        return QStringLiteral("active");
    case RowState::done:
        return QStringLiteral("done");
    }
    return {};
}

} // namespace

SetupConciergeScreenModel::SetupConciergeScreenModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(dependencies)
    , m_work(dependencies.mainQueue)
{
    // What stands when the screen first shows is no change to react to.
    m_input.agent = m_deps.concierge.state();
    m_input.download = m_deps.download.status().phase;
    m_input.brainAlreadyInstalled = m_deps.setupBrain.isModelInstalled();
    m_check = m_deps.agent.lastCheck();
    m_chosenModel = m_deps.agent.chosenModelID();
    // A cached answer: paneShown() reads this member, which refreshPane() renews when the run
    // starts and when the agent or the download changes.
    m_paneShown = m_deps.setupBrain.isAvailable();
    connect(&m_deps.concierge, &SetupConciergeModel::changed, this, &SetupConciergeScreenModel::conciergeChanged);
    connect(&m_deps.concierge, &SetupConciergeModel::finished, this, [this] {
        // A retry starts either a run or a download, so both finished handlers clear the same
        // flag.
        m_retryPending = false;
        Q_EMIT changed();
    });
    connect(&m_deps.download, &SetupBrainDownloadModel::changed, this, &SetupConciergeScreenModel::downloadChanged);
    connect(&m_deps.download, &SetupBrainDownloadModel::finished, this, [this] {
        m_retryPending = false;
        Q_EMIT changed();
    });
}

QString SetupConciergeScreenModel::title() const
{
    return qText(onboarding::conciergeTitle(m_input));
}

QString SetupConciergeScreenModel::subtitle() const
{
    return qText(onboarding::conciergeSubtitle(m_input));
}

QString SetupConciergeScreenModel::content() const
{
    switch (onboarding::conciergeContent(m_input)) {
    case onboarding::ConciergeContent::pitch:
        return QStringLiteral("pitch");
    case onboarding::ConciergeContent::brainDownload:
        return QStringLiteral("brainDownload");
    case onboarding::ConciergeContent::progress:
        return QStringLiteral("progress");
    }
    return {};
}

QString SetupConciergeScreenModel::footer() const
{
    switch (onboarding::conciergeFooter(m_input)) {
    case onboarding::ConciergeFooter::start:
        return QStringLiteral("start");
    case onboarding::ConciergeFooter::installOllama:
        return QStringLiteral("installOllama");
    case onboarding::ConciergeFooter::retryDownload:
        return QStringLiteral("retryDownload");
    case onboarding::ConciergeFooter::retrySetup:
        return QStringLiteral("retrySetup");
    case onboarding::ConciergeFooter::spacer:
        return QStringLiteral("spacer");
    }
    return {};
}

QVariantList SetupConciergeScreenModel::pitch() const
{
    QVariantList rows;
    for (const auto& row : onboarding::conciergePitch(m_input.offer))
        rows.append(QVariantMap { { QStringLiteral("icon"), qText(row.icon) }, { QStringLiteral("title"), qText(row.title) },
            { QStringLiteral("body"), qText(row.body) } });
    return rows;
}

QVariantList SetupConciergeScreenModel::rows() const
{
    QVariantList rows;
    // The view gets plain values instead of optionals: a row without a fraction carries -1, and
    // hasDetail tells a missing detail from an empty one.
    for (const auto& row : onboarding::conciergeStepRows(m_input.agent))
        rows.append(QVariantMap { { QStringLiteral("label"), qText(row.label) }, { QStringLiteral("state"), rowStateName(row.state) },
            { QStringLiteral("fraction"), row.fraction.value_or(-1) }, { QStringLiteral("detail"), qText(row.detail.value_or("")) },
            { QStringLiteral("hasDetail"), row.detail.has_value() } });
    return rows;
}

QString SetupConciergeScreenModel::architectureName() const
{
    return m_check ? qText(onboarding::architectureName(m_check->architecture)) : QString();
}

QString SetupConciergeScreenModel::architectureIcon() const
{
    // Until a system check exists the plain icon stands, the same as for Apple silicon.
    return m_check && !m_check->isAppleSilicon ? QStringLiteral("cpu.fill") : QStringLiteral("cpu");
}

QString SetupConciergeScreenModel::welcomeMessage() const
{
    return m_deps.concierge.welcomeMessage();
}

bool SetupConciergeScreenModel::welcomeInFlight() const
{
    return m_deps.concierge.welcomeInFlight();
}

double SetupConciergeScreenModel::downloadFraction() const
{
    // A negative progress would draw a bar below zero: -1 becomes 0, while 0.4 stays 0.4.
    return std::max(0.0, m_deps.download.progress());
}

bool SetupConciergeScreenModel::downloadSized() const
{
    return m_deps.download.totalBytes() > 0;
}

QString SetupConciergeScreenModel::downloadFailure() const
{
    return m_deps.download.failure();
}

void SetupConciergeScreenModel::start()
{
    // Does nothing before the machine has been looked at, when there is no offer, or while Ollama
    // must be installed first. hasStarted is never reset, so this works once and later runs go
    // through tryAgain().
    if (m_input.hasStarted || !m_input.offer || m_input.offer == onboarding::ConciergeOffer::installOllama)
        return;
    // Set before the run is launched, because runFullSetup() emits changed at once and
    // conciergeChanged() then redraws from m_input.
    m_input.hasStarted = true;
    refreshPane();
    Q_EMIT changed();
    m_deps.concierge.runFullSetup();
}

void SetupConciergeScreenModel::setOffer(onboarding::ConciergeOffer offer)
{
    if (m_input.offer == offer)
        return;
    m_input.offer = offer;
    Q_EMIT changed();
}

// The address stays on screen either way: a browser may open behind Kiv.
void SetupConciergeScreenModel::installOllama()
{
    const std::string address(kOllamaDownloadURL);
    auto refused = m_deps.openURL ? m_deps.openURL(address) : std::string("No browser is set up to open " + address + ".");
    m_installNote = refused.empty()
        ? "Opening " + address + " in your browser. If none opened, type that address into one, install Ollama, then press Look again."
        : refused + " Install Ollama, then press Look again.";
    Q_EMIT changed();
}

void SetupConciergeScreenModel::lookAgain()
{
    if (m_deps.lookAgain)
        m_deps.lookAgain();
}

void SetupConciergeScreenModel::tryAgain()
{
    if (m_retryPending)
        return;
    // Worked out afresh from m_input, so a press that arrives after the state has moved on to
    // another footer starts nothing.
    auto footer = onboarding::conciergeFooter(m_input);
    if (footer != onboarding::ConciergeFooter::retryDownload && footer != onboarding::ConciergeFooter::retrySetup)
        return;
    // Raised before the work starts, so that a finished signal sent during the call below would
    // still clear it afterwards.
    m_retryPending = true;
    Q_EMIT changed();
    if (footer == onboarding::ConciergeFooter::retryDownload)
        m_deps.download.download();
    else
        m_deps.concierge.runFullSetup();
}

void SetupConciergeScreenModel::leave()
{
    if (m_left)
        return;
    // Never cleared: the first press leaves and disables the button, and a second one cannot call
    // leaveConcierge() again.
    m_left = true;
    Q_EMIT changed();
    m_deps.state.leaveConcierge();
}

bool SetupConciergeScreenModel::ask(const QString& question)
{
    // The emptiness test is on the text brainQuestion() returns, not on what was typed, and that
    // same text is what gets asked.
    auto asked = onboarding::brainQuestion(question.toStdString());
    if (asked.empty() || m_askInFlight)
        return false;
    m_askInFlight = true;
    Q_EMIT changed();
    // The job captures the agent and its own copy of the question and touches no member of this
    // object; members change only in the completion. An earlier answer stays on screen until then.
    m_work.run([agent = &m_deps.agent, asked] { return agent->askBundledBrain(asked); },
        [this](std::optional<std::string> reply) {
            m_answer = onboarding::brainAnswer(reply);
            m_askInFlight = false;
            Q_EMIT changed();
        });
    return true;
}

void SetupConciergeScreenModel::refreshPane()
{
    // Emits nothing itself, so callers refresh first and emit changed afterwards.
    m_paneShown = m_deps.setupBrain.isAvailable();
}

void SetupConciergeScreenModel::conciergeChanged()
{
    // Read before m_input.agent is overwritten, to catch the moment of completion. Going from
    // activatingModel to complete raises the flags and schedules the advance; a later change while
    // still complete, such as the greeting arriving, finds complete on both sides and returns. The
    // constructor's snapshot counts as the first "before", so a screen built after completion does
    // not advance either.
    auto before = m_input.agent.stage;
    m_input.agent = m_deps.concierge.state();
    m_check = m_deps.agent.lastCheck();
    m_chosenModel = m_deps.agent.chosenModelID();
    refreshPane();
    Q_EMIT changed();
    if (m_input.agent.stage != Stage::complete || before == Stage::complete)
        return;
    m_deps.state.setOllamaReady(true);
    m_deps.state.setModelInstalled(true);
    // From the concierge only: a user who left it already is not moved on.
    m_deps.state.advanceLater(OnboardingStateModel::kConciergeAdvanceDelay, OnboardingStateModel::Step::concierge);
}

void SetupConciergeScreenModel::downloadChanged()
{
    m_input.download = m_deps.download.status().phase;
    // Only ever raised here: a later change of phase does not take the installed mark back.
    if (m_input.download == onboarding::SetupBrainDownloader::Phase::done)
        m_input.brainAlreadyInstalled = true;
    refreshPane();
    Q_EMIT changed();
}

} // namespace kiv::desktop

#include "moc_SetupConciergeScreenModel.cpp"
