/*
 * Walks the user through the iMessage setup; enter() is the one place that changes the step, and
 * it starts that step's work. Waiting is done in numbered passes: pollAccess reschedules itself,
 * while watchPass and watchAnswered take turns, the first sending a query to m_query and the
 * second handling its answer. A pass carries the loop number it was started with and gives up when
 * m_loop has moved on.
 */
#include "KivSettings/IMessageSetupWizard.h"

#include "KivBase/KIVLog.h"
#include "KivSettingsCore/MessagingAllowlist.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QMetaEnum>
#include <QMetaObject>
#include <QPointer>

namespace kiv::settings {

namespace {

QStringList toQt(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const auto& text : texts)
        list << QString::fromStdString(text);
    return list;
}

void warnUnsaved(const Expected<void>& stored, const char* what)
{
    if (!stored)
        base::KIVLog::warn(std::string("could not store the iMessage ") + what + ": " + stored.error().message, "Settings");
}

} // namespace

// m_probes takes home from m_services, since the parameter has been moved from by then; m_services
// must therefore stay declared before m_probes.
IMessageSetupWizard::IMessageSetupWizard(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_probes(m_services.home)
{
}

// m_query is declared last and so destroyed first: its destructor joins the thread while the other
// members still exist.
IMessageSetupWizard::~IMessageSetupWizard() = default;

QString IMessageSetupWizard::stepName() const
{
    return QString::fromLatin1(QMetaEnum::fromType<Step>().valueToKey(static_cast<int>(m_step)));
}

QString IMessageSetupWizard::testStatusName() const
{
    return QString::fromLatin1(QMetaEnum::fromType<TestStatus>().valueToKey(static_cast<int>(m_testStatus)));
}

QString IMessageSetupWizard::subtitle() const
{
    switch (m_step) {
    case Step::intro:
        return QStringLiteral("Texting Kiv needs Apple's Messages app, which this system does not have.");
    case Step::fullDiskAccess:
        return QString::fromUtf8("Step 1 of 3 \u2014 disk access");
    case Step::automation:
        return QString::fromUtf8("Step 2 of 3 \u2014 automation");
    case Step::finalizing:
        return QString::fromUtf8("Step 3 of 3 \u2014 finalizing");
    case Step::selfTest:
        return QStringLiteral("Test it works");
    case Step::done:
        return QStringLiteral("All set.");
    }
    return {};
}

QString IMessageSetupWizard::primaryTitle() const
{
    switch (m_step) {
    case Step::intro:
        return QStringLiteral("Start");
    case Step::fullDiskAccess:
        return m_fdaGranted ? QStringLiteral("Continue") : QString::fromUtf8("Waiting for permission\u2026");
    case Step::automation:
        return m_automationGranted ? QStringLiteral("Continue") : QStringLiteral("I granted it");
    case Step::finalizing:
        return m_detectedHandles.isEmpty() ? QString::fromUtf8("\u2026") : QStringLiteral("Test it");
    case Step::selfTest:
        return m_testStatus == TestStatus::received ? QStringLiteral("Done") : QStringLiteral("Skip test");
    case Step::done:
        return QStringLiteral("Close");
    }
    return {};
}

bool IMessageSetupWizard::primaryEnabled() const
{
    switch (m_step) {
    case Step::fullDiskAccess:
        return m_fdaGranted;
    case Step::finalizing:
        return !m_detectedHandles.isEmpty();
    default:
        return true;
    }
}

void IMessageSetupWizard::primaryAction()
{
    // The button's state is tested here too, so a direct call cannot skip a missing permission or
    // an empty handle list.
    if (!primaryEnabled())
        return;
    switch (m_step) {
    case Step::intro:
        return enter(Step::fullDiskAccess);
    case Step::fullDiskAccess:
        return enter(Step::automation);
    case Step::automation:
        m_automationGranted = true;
        return enter(Step::finalizing);
    case Step::finalizing:
        return enter(Step::selfTest);
    case Step::selfTest:
        // Both "Done" and "Skip test" end here, so a test that timed out still leaves the bridge
        // switched on.
        storeEnabled();
        return enter(Step::done);
    case Step::done:
        Q_EMIT dismissed();
        return;
    }
}

void IMessageSetupWizard::stepBack()
{
    if (m_step == Step::intro)
        return;
    // Relies on the declaration order of Step: automation is 2, so this enters 1, fullDiskAccess,
    // and enter() starts probing again. Intro is 0 and has nothing before it.
    enter(static_cast<Step>(static_cast<int>(m_step) - 1));
}

void IMessageSetupWizard::checkAgain()
{
    if (m_step == Step::fullDiskAccess && !m_fdaGranted)
        startPolling();
}

void IMessageSetupWizard::close()
{
    cancelLoop();
    Q_EMIT dismissed();
}

void IMessageSetupWizard::enter(Step step)
{
    m_step = step;
    Q_EMIT changed();
    if (step == Step::fullDiskAccess)
        startPolling();
    else if (step == Step::finalizing)
        runFinalize();
    else if (step == Step::selfTest)
        startSelfTest();
}

void IMessageSetupWizard::cancelLoop()
{
    // Cancelling m_nextPass covers only a pass not yet begun. A query already running cannot be
    // recalled, so the number moves on instead: an answer carrying 3 is dropped once m_loop is 4.
    ++m_loop;
    m_nextPass.cancel();
}

void IMessageSetupWizard::startPolling()
{
    cancelLoop();
    m_accessPollEnded = false;
    pollAccess(m_loop, m_services.scheduler.now());
}

void IMessageSetupWizard::pollAccess(std::uint64_t loop, Clock::TimePoint started)
{
    if (loop != m_loop)
        return;
    m_fdaGranted = m_probes.probeFullDiskAccess();
    // The probe comes before the limit, so a permission granted at the last moment still counts.
    // With 800 ms between passes, the 10 minutes allow roughly 750 waits.
    if (!m_fdaGranted && m_services.scheduler.now() - started >= kAccessPollLimit)
        m_accessPollEnded = true;
    Q_EMIT changed();
    if (m_fdaGranted || m_accessPollEnded)
        return;
    m_nextPass = m_services.scheduler.schedule(kAccessPollInterval, [this, loop, started] { pollAccess(loop, started); });
}

void IMessageSetupWizard::runFinalize()
{
    auto handles = m_probes.detectiMessageHandles();
    m_detectedHandles = toQt(handles);
    warnUnsaved(MessagingAllowlist::store(m_services.settings, handles), "allowlist");
    storeEnabled();
    Q_EMIT changed();
}

void IMessageSetupWizard::storeEnabled()
{
    warnUnsaved(m_services.settings.setBool(MessagingAllowlist::kEnabledKey, true), "bridge switch");
}

void IMessageSetupWizard::startSelfTest()
{
    m_testStatus = TestStatus::waiting;
    Q_EMIT changed();
    cancelLoop();
    watchPass(m_loop, m_services.scheduler.now() + kSelfTestLimit);
}

void IMessageSetupWizard::watchPass(std::uint64_t loop, Clock::TimePoint deadline)
{
    if (loop != m_loop)
        return;
    // The deadline is tested only before a query. One started at 89 s that finds the text at 95 s
    // still counts as received; if it finds nothing, the pass about 2 s later reports the timeout.
    if (m_services.scheduler.now() >= deadline) {
        m_testStatus = TestStatus::timeout;
        Q_EMIT changed();
        return;
    }
    // A locked database may hold the query for its busy time-out, which the
    // sheet must not wait for.
    QPointer<IMessageSetupWizard> self(this);
    // Assigning to a jthread joins the previous one; within a loop that thread has already posted
    // its answer, so the wait is short. The probes are copied so the query does not use the
    // wizard's own.
    m_query = std::jthread([self, probes = m_probes, loop, deadline] {
        auto text = probes.findRecentInboundTestMessage();
        QMetaObject::invokeMethod(
            self, [self, loop, deadline, text] {
                if (self)
                    self->watchAnswered(loop, deadline, text);
            },
            Qt::QueuedConnection);
    });
}

void IMessageSetupWizard::watchAnswered(std::uint64_t loop, Clock::TimePoint deadline, std::optional<std::string> text)
{
    if (loop != m_loop)
        return;
    if (text) {
        m_testStatus = TestStatus::received;
        m_receivedText = QString::fromStdString(*text);
        Q_EMIT changed();
        return;
    }
    // The pause starts after the answer, so queries do not overlap within a loop, however long the
    // database holds one up.
    m_nextPass = m_services.scheduler.schedule(std::chrono::duration_cast<Scheduler::Delay>(kSelfTestInterval),
        [this, loop, deadline] { watchPass(loop, deadline); });
}

} // namespace kiv::settings
