#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivBase/Time.h"
#include "KivChatViews/BanterDeck.h"
#include "KivChatViews/CreativeInstallerBridge.h"
#include "KivChatViews/ForgeActivity.h"
#include "KivChatViews/StagedForgePipelineModel.h"
#include "KivNotifications/NotificationCenter.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace kiv::chat {

// Fires `ticked` every interval on the timing seam, from the moment it is
// made, and carries the wall time of the last tick.
class ClockTicker : public QObject {
    Q_OBJECT
    Q_PROPERTY(double now READ now NOTIFY ticked)

public:
    ClockTicker(Scheduler& scheduler, std::chrono::milliseconds interval, std::function<double()> wallNow, QObject* parent);

    double now() const { return m_now; }

Q_SIGNALS:
    void ticked();

private:
    void arm();

    Scheduler& m_scheduler;
    std::chrono::milliseconds m_interval;
    std::function<double()> m_wallNow;
    double m_now;
    ScheduledCall m_next;
};

// What the chat views need from the program, one per QML engine (`ChatViews`
// in QML): the timing seam every delay and animation clock goes through, the
// notification centre the build notices arrive on, the main queue they are
// delivered on, and the creative installer's bridge.
class ChatViewsEnvironment : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatViews)
    QML_SINGLETON
    Q_PROPERTY(kiv::chat::CreativeInstallerBridge* installer READ installer CONSTANT)

public:
    struct Services {
        Scheduler& scheduler;
        notify::NotificationCenter& notifications;
        MainQueue& mainQueue;
        CreativeInstallerAccess installer;
        std::vector<std::filesystem::path> applicationFolders;
        CreativeInstallerBridge::Opener open;
        // The wall time at which the scheduler's clock reads its current value.
        time::TimePoint wallOrigin;
    };

    // Seconds from 1970 to 1 January 2001, the animations' reference date.
    static constexpr double kReferenceDateOffset = 978307200.0;
    static constexpr qsizetype kChipPathCharacters = 28;

    explicit ChatViewsEnvironment(Services services, QObject* parent = nullptr);
    ~ChatViewsEnvironment() override;

    // What the engine's instance is made from, set before the engine loads
    // any chat view. Every referenced service must outlive the engine.
    static void configure(QQmlEngine& engine, Services services);
    static ChatViewsEnvironment* create(QQmlEngine* engine, QJSEngine*);
    // Opens a desktop entry through the system's launcher; why it did not.
    static Expected<void> launchDesktopEntry(const std::filesystem::path& entry);

    CreativeInstallerBridge* installer() { return m_installer.get(); }
    Scheduler& scheduler() const { return m_scheduler; }

    // Wall time on the timing seam, in milliseconds since 1970.
    Q_INVOKABLE double wallNow() const;
    // The animations' time: seconds since 1 January 2001.
    Q_INVOKABLE double referenceSeconds() const { return wallNow() / 1000.0 - kReferenceDateOffset; }
    // Whole seconds from `startMs` to `nowMs`, never below 0.
    Q_INVOKABLE static int elapsedSeconds(double startMs, double nowMs);

    // A written file's path as its chip shows it: whole up to 28 characters,
    // else an ellipsis and the last 27.
    Q_INVOKABLE static QString chipPath(const QString& path);

    Q_INVOKABLE kiv::chat::StagedForgePipelineModel* makePipelineModel(QObject* owner);
    Q_INVOKABLE kiv::chat::ForgeActivity* makeForgeActivity(QObject* owner);
    Q_INVOKABLE kiv::chat::BanterDeck* makeBanterDeck(QObject* owner);
    Q_INVOKABLE kiv::chat::ClockTicker* makeTicker(int intervalMs, QObject* owner);

private:
    Scheduler& m_scheduler;
    notify::NotificationCenter& m_notifications;
    MainQueue& m_mainQueue;
    time::TimePoint m_wallOrigin;
    Clock::TimePoint m_clockOrigin;
    std::unique_ptr<CreativeInstallerBridge> m_installer;
};

} // namespace kiv::chat
