#pragma once

// moc cannot read the standard library's concepts that these reach.
#ifndef Q_MOC_RUN
#include "KivBase/Scheduler.h"
#endif

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace kiv::desktop {

// The launch splash's timing: once its image is ready (or failed to load) it
// enters, is held for a second and dissolves, then tells the shell it is
// done; a tap dissolves it at once instead. `onDismiss` runs exactly once.
// Phases follow the injected scheduler. Main thread only.
class LaunchSplash : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(bool tapped READ tapped NOTIFY phaseChanged)
    Q_PROPERTY(bool dismissed READ dismissed NOTIFY dismissedChanged)

public:
    static constexpr std::chrono::milliseconds kEnterWait { 200 };
    static constexpr std::chrono::milliseconds kHold { 1000 };
    static constexpr std::chrono::milliseconds kDissolveWait { 300 };
    static constexpr std::chrono::milliseconds kTapDissolveWait { 180 };
    static constexpr const char* kImageResource = "qrc:/Kiv/Desktop/kiv2-splash.png";

    LaunchSplash(Scheduler& scheduler, std::function<void()> onDismiss, QObject* parent = nullptr);

    // "entering", "held" or "dissolving".
    QString phase() const { return m_phase; }
    bool dismissed() const { return m_dismissed; }
    // The dissolve came from a tap (it is quicker).
    bool tapped() const { return m_tapped; }

    // The image finished loading, or failed to: the sequence starts. Later
    // calls do nothing.
    Q_INVOKABLE void imageSettled();
    // A tap: dissolves now and dismisses shortly after, unless the splash is
    // already dissolving. It ends the running sequence.
    Q_INVOKABLE void tap();

Q_SIGNALS:
    void phaseChanged();
    void dismissedChanged();

private:
    void setPhase(const char* phase);
    void dismiss();

    Scheduler& m_scheduler;
    std::function<void()> m_onDismiss;
    QString m_phase { QStringLiteral("entering") };
    bool m_started { false };
    bool m_dismissed { false };
    bool m_tapped { false };
    ScheduledCall m_step;
};

} // namespace kiv::desktop
