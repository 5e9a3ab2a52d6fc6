#pragma once

#include "KivAppKitQt/CardLayoutState.h"
#include "KivAppKitQt/TimerScheduler.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace kiv::appkit {


// A spring in the terms of Qt Quick's SpringAnimation, which steps its
// velocity every 16 ms by `spring` × distance − `damping` × velocity.
struct QuickSpring {
    double spring;
    double damping;
};

// The spring that settles like one of the given response (seconds per
// undamped oscillation) and damping fraction.
QuickSpring quickSpring(double responseSeconds, double dampingFraction);

// What the kit's QML needs from the program, one per QML engine (`AppKit` in
// QML): the data folder card layouts live in, the scheduler every delay goes
// through (the desktop's timer scheduler unless the composition root or a
// test hands another), the kit's springs and the icon helpers.
class AppKitEnvironment : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppKit)
    QML_SINGLETON
    Q_PROPERTY(QString dataDirectory READ dataDirectory WRITE setDataDirectory NOTIFY dataDirectoryChanged)
    Q_PROPERTY(double revealSpring READ revealSpring CONSTANT)
    Q_PROPERTY(double revealDamping READ revealDamping CONSTANT)
    Q_PROPERTY(double standardSpring READ standardSpring CONSTANT)
    Q_PROPERTY(double standardDamping READ standardDamping CONSTANT)

public:
    // The entrance reveal's spring, and the theme's standard motion.
    static constexpr double kRevealResponse = 0.34;
    static constexpr double kRevealDampingFraction = 0.82;

    // Without a scheduler, delays run on the desktop's timers.
    explicit AppKitEnvironment(QString dataDirectory, Scheduler* scheduler = nullptr, QObject* parent = nullptr);

    // What the engine's instance starts with, set by the composition root
    // before the engine loads any view. `scheduler` must outlive the engine.
    static void configure(QQmlEngine& engine, const QString& dataDirectory, Scheduler& scheduler);
    // Made by the engine on first use, from its configuration if it has one,
    // else on the program's data folder.
    static AppKitEnvironment* create(QQmlEngine* engine, QJSEngine*);
    // The scheduler of the engine that made `object`, or none outside an engine.
    static Scheduler* schedulerOf(QObject* object);

    QString dataDirectory() const { return m_dataDirectory; }
    void setDataDirectory(const QString& directory);
    Scheduler& scheduler() const { return *m_scheduler; }
    // `scheduler` must outlive every view of the engine.
    void setScheduler(Scheduler& scheduler) { m_scheduler = &scheduler; }

    double revealSpring() const;
    double revealDamping() const;
    double standardSpring() const;
    double standardDamping() const;

    // A canvas's state, loaded from the data folder and owned by `owner`.
    Q_INVOKABLE kiv::appkit::CardLayoutState* makeCardLayoutState(const QString& appID, QObject* owner);
    // The image name of an "asset:" icon, else empty.
    Q_INVOKABLE QString assetName(const QString& icon) const;
    Q_INVOKABLE bool hasImage(const QString& name) const;

Q_SIGNALS:
    void dataDirectoryChanged();

private:
    QString m_dataDirectory;
    TimerScheduler m_timers;
    Scheduler* m_scheduler { &m_timers };
};

} // namespace kiv::appkit
