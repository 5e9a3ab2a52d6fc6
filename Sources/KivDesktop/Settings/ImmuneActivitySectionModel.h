#pragma once

#include "KivBase/Scheduler.h"
#include "KivImmune/ImmuneEvent.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <vector>

namespace kiv::immune {
class ImmuneBus;
}

namespace kiv::settings {

// The Immune Activity section's state, made each time its body is built: a
// copy of the program's immune bus (its 50 newest events and whether it holds
// an escalated one anywhere), read when the section is shown and every 5 s
// while it stays shown. It only reads the bus.
class ImmuneActivitySectionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(int recent READ recent NOTIFY eventsChanged)
    Q_PROPERTY(int errors READ errors NOTIFY eventsChanged)
    Q_PROPERTY(int repaired READ repaired NOTIFY eventsChanged)
    Q_PROPERTY(int escalated READ escalated NOTIFY eventsChanged)
    // The errors and escalated values are drawn in red.
    Q_PROPERTY(bool alarm READ alarm NOTIFY eventsChanged)
    // {id, source, kind, message, age, attempt, dot, dotOpacity, badge,
    // badgeColor ("" for the theme's secondary text), badgeOpacity}, newest
    // first.
    Q_PROPERTY(QVariantList events READ events NOTIFY eventsChanged)
    Q_PROPERTY(QString alarmColor READ alarmColor CONSTANT)

public:
    struct Services {
        Scheduler& scheduler;
        const immune::ImmuneBus& bus;
        // The time of day the events are aged against.
        std::function<std::chrono::system_clock::time_point()> wallClock;
    };

    explicit ImmuneActivitySectionModel(Services services, QObject* parent = nullptr);

    bool shown() const { return m_shown; }
    void setShown(bool shown);
    int recent() const;
    int errors() const;
    int repaired() const;
    int escalated() const;
    bool alarm() const { return m_hasEscalation; }
    QVariantList events() const;
    QString alarmColor() const;

    // The gate card's state text and the empty card's text for the switch.
    Q_INVOKABLE QString gateText(bool triageOn) const;
    Q_INVOKABLE QString emptyText(bool triageOn) const;

Q_SIGNALS:
    void shownChanged();
    void eventsChanged();

private:
    void refresh();
    void scheduleNext();

    Services m_services;
    bool m_shown { false };
    ScheduledCall m_next;
    std::vector<immune::ImmuneEvent> m_events;
    bool m_hasEscalation { false };
};

} // namespace kiv::settings
