#pragma once

#include "KivBase/Scheduler.h"
#include "KivSettingsCore/MessagesProbes.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace kiv::defaults {
class UserDefaults;
}

namespace kiv::settings {

// The guided iMessage setup as a step machine: Full Disk Access (probed
// until granted), Automation (taken on the user's word), detection of the
// user's handles, which become the bridge's allowlist before the bridge is
// switched on, and a self-test that watches the Messages database for the
// user's "kiv test". Entering a step starts its work; at most one loop runs
// at a time, and closing cancels it and writes nothing.
class IMessageSetupWizard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Messaging section opens the setup.")
    // The step and the self-test's state by their names ("intro", ..., "done";
    // "idle", "waiting", "received", "timeout").
    Q_PROPERTY(QString stepName READ stepName NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY changed)
    Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY changed)
    Q_PROPERTY(bool backVisible READ backVisible NOTIFY changed)
    Q_PROPERTY(QStringList detectedHandles READ detectedHandles NOTIFY changed)
    Q_PROPERTY(bool fdaGranted READ fdaGranted NOTIFY changed)
    Q_PROPERTY(bool automationGranted READ automationGranted NOTIFY changed)
    Q_PROPERTY(bool accessPollEnded READ accessPollEnded NOTIFY changed)
    Q_PROPERTY(QString testStatusName READ testStatusName NOTIFY changed)
    Q_PROPERTY(QString receivedText READ receivedText NOTIFY changed)

public:
    enum class Step { intro, fullDiskAccess, automation, finalizing, selfTest, done };
    Q_ENUM(Step)
    enum class TestStatus { idle, waiting, received, timeout };
    Q_ENUM(TestStatus)

    static constexpr std::chrono::milliseconds kAccessPollInterval { 800 };
    // Past this the poll stops and offers to check again.
    static constexpr std::chrono::minutes kAccessPollLimit { 10 };
    static constexpr std::chrono::seconds kSelfTestInterval { 2 };
    static constexpr std::chrono::seconds kSelfTestLimit { 90 };

    struct Services {
        defaults::UserDefaults& settings;
        Scheduler& scheduler;
        HomeDir home;
    };

    explicit IMessageSetupWizard(Services services, QObject* parent = nullptr);
    ~IMessageSetupWizard() override;

    Step step() const { return m_step; }
    QString stepName() const;
    QString subtitle() const;
    QString primaryTitle() const;
    bool primaryEnabled() const;
    bool backVisible() const { return m_step != Step::intro && m_step != Step::done; }
    QStringList detectedHandles() const { return m_detectedHandles; }
    bool fdaGranted() const { return m_fdaGranted; }
    bool automationGranted() const { return m_automationGranted; }
    bool accessPollEnded() const { return m_accessPollEnded; }
    TestStatus testStatus() const { return m_testStatus; }
    QString testStatusName() const;
    QString receivedText() const { return m_receivedText; }

    Q_INVOKABLE void primaryAction();
    Q_INVOKABLE void stepBack();
    // Probes anew after the access poll gave up.
    Q_INVOKABLE void checkAgain();
    // Cancels the running loop and asks to be closed; writes nothing.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();
    void dismissed();

private:
    void enter(Step step);
    void cancelLoop();
    void startPolling();
    void pollAccess(std::uint64_t loop, Clock::TimePoint started);
    void runFinalize();
    void startSelfTest();
    void watchPass(std::uint64_t loop, Clock::TimePoint deadline);
    void watchAnswered(std::uint64_t loop, Clock::TimePoint deadline, std::optional<std::string> text);
    void storeEnabled();

    Services m_services;
    MessagesProbes m_probes;
    Step m_step { Step::intro };
    QStringList m_detectedHandles;
    bool m_fdaGranted { false };
    bool m_automationGranted { false };
    bool m_accessPollEnded { false };
    TestStatus m_testStatus { TestStatus::idle };
    QString m_receivedText;
    // The one running loop: its number (a loop whose number is no longer
    // current has been cancelled) and its next pass.
    std::uint64_t m_loop { 0 };
    ScheduledCall m_nextPass;
    // The self-test's query waits on the database off the main thread.
    std::jthread m_query;
};

} // namespace kiv::settings
