#pragma once

#include "KivBase/MainQueue.h"
#include "KivDesktop/Core/BackgroundWork.h"
#include "KivOnboarding/SetupConciergeAgent.h"

#include <QObject>
#include <QString>

namespace kiv::desktop {

// The setup concierge as its screen watches it: the step, its text and
// progress, the failure's text and the chosen model, renewed on the main
// thread. Main thread only; the run itself goes on a thread of its own.
class SetupConciergeModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString stage READ stage NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    // Between 0 and 1, or -1 for a step without progress.
    Q_PROPERTY(double percent READ percent NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString chosenModelID READ chosenModelID NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(QString welcomeMessage READ welcomeMessage NOTIFY changed)
    Q_PROPERTY(bool welcomeInFlight READ welcomeInFlight NOTIFY changed)

public:
    SetupConciergeModel(onboarding::SetupConciergeAgent& agent, MainQueue& mainQueue, QObject* parent = nullptr);

    QString stage() const;
    const onboarding::SetupConciergeAgent::State& state() const { return m_state; }
    QString detail() const { return QString::fromStdString(m_state.detail); }
    double percent() const { return m_state.percent.value_or(-1); }
    QString message() const { return QString::fromStdString(m_state.message); }
    QString chosenModelID() const { return QString::fromStdString(m_chosen); }
    bool running() const { return m_running; }
    QString welcomeMessage() const { return QString::fromStdString(m_welcome); }
    bool welcomeInFlight() const { return m_welcomeInFlight; }

    // Runs the whole setup unless it runs, the setup model's greeting beside
    // it; an empty model picks by memory.
    Q_INVOKABLE void runFullSetup(const QString& preferredModel = {});
    // The agent's change, from any thread.
    void agentChanged();

Q_SIGNALS:
    void changed();
    void finished();

private:
    void show();

    onboarding::SetupConciergeAgent& m_agent;
    onboarding::SetupConciergeAgent::State m_state;
    std::string m_chosen;
    std::string m_welcome;
    bool m_welcomeInFlight { false };
    bool m_running { false };
    // Last: its thread ends before the rest goes.
    BackgroundWork m_work;
};

} // namespace kiv::desktop
