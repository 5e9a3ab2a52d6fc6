/*
 * Keeps a snapshot of the bus and turns it into counts and display rows for QML. Showing the
 * section reads the bus at once and starts a chain of timed reads; hiding it ends the chain. The
 * getters work from the snapshot, not the bus, so the counts and rows read after one eventsChanged
 * belong together.
 */
#include "KivSettings/ImmuneActivitySectionModel.h"

#include "KivImmune/ImmuneBus.h"
#include "KivSettingsCore/ImmuneActivity.h"

namespace kiv::settings {

ImmuneActivitySectionModel::ImmuneActivitySectionModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

void ImmuneActivitySectionModel::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
    // A call left over from an earlier showing is dropped first, so that hiding and showing
    // quickly does not leave two chains running.
    m_next.cancel();
    if (!shown)
        return;
    refresh();
    scheduleNext();
}

void ImmuneActivitySectionModel::scheduleNext()
{
    m_next = m_services.scheduler.schedule(immuneactivity::kRefreshInterval, [this] {
        // A call that still arrives after hiding ends here and does not rearm.
        if (!m_shown)
            return;
        refresh();
        scheduleNext();
    });
}

// Two separate reads, as the bus offers them: an event published between
// them can make the flag and the list disagree until the next read.
void ImmuneActivitySectionModel::refresh()
{
    m_events = m_services.bus.recent(immuneactivity::kShownEvents);
    m_hasEscalation = m_services.bus.hasEscalation();
    // Emitted even when the events are unchanged, because the ages in events() move on only when
    // it is read again.
    Q_EMIT eventsChanged();
}

int ImmuneActivitySectionModel::recent() const
{
    return static_cast<int>(immuneactivity::count(m_events, m_hasEscalation).recent);
}

int ImmuneActivitySectionModel::errors() const
{
    return static_cast<int>(immuneactivity::count(m_events, m_hasEscalation).errors);
}

int ImmuneActivitySectionModel::repaired() const
{
    return static_cast<int>(immuneactivity::count(m_events, m_hasEscalation).repaired);
}

int ImmuneActivitySectionModel::escalated() const
{
    return static_cast<int>(immuneactivity::count(m_events, m_hasEscalation).escalated);
}

QVariantList ImmuneActivitySectionModel::events() const
{
    // One reading of the clock serves all rows: an event stamped 12:00:00 and read at 12:00:07
    // gets its age from 7 s.
    const auto now = m_services.wallClock();
    QVariantList rows;
    for (const auto& event : m_events) {
        // Holds no value for a triage without a colour of its own, which then becomes the empty
        // string in the row.
        auto badgeColor = immuneactivity::triageColor(event.triage);
        rows.append(QVariantMap { { "id", QString::fromStdString(event.id.text()) },
            { "source", QString::fromUtf8(immuneactivity::sourceLabel(event.source)) }, { "kind", QString::fromStdString(event.kind) },
            { "message", QString::fromStdString(event.message) }, { "age", QString::fromStdString(ageText(now - event.timestamp)) },
            { "attempt", QString::fromStdString(immuneactivity::attemptLine(event.attemptCount)) },
            { "dot", QString::fromUtf8(colorHex(immuneactivity::severityColor(event.severity))) },
            { "dotOpacity", immuneactivity::severityOpacity(event.severity) }, { "badge", QString::fromUtf8(immune::rawValue(event.triage)) },
            { "badgeColor", badgeColor ? QString::fromUtf8(colorHex(*badgeColor)) : QString() },
            { "badgeOpacity", event.triage == immune::ImmuneTriage::suppressed ? 0.6 : 1.0 } });
    }
    return rows;
}

QString ImmuneActivitySectionModel::alarmColor() const
{
    return QString::fromUtf8(colorHex(SystemColor::red));
}

QString ImmuneActivitySectionModel::gateText(bool triageOn) const
{
    return QString::fromUtf8(immuneactivity::gateText(triageOn));
}

QString ImmuneActivitySectionModel::emptyText(bool triageOn) const
{
    return QString::fromUtf8(immuneactivity::emptyText(triageOn));
}

} // namespace kiv::settings
