/*
 * Reads research proposals on a shared worker and presents them to QML from the main thread.
 * Showing the section starts a refresh, whose job reads the store and posts the outcome back,
 * where take replaces the list, the count and the error line together. A repeating one-second
 * call, kept up only while the section is shown, redraws the age of the last read. A shared flag
 * lets a result that arrives after the model is destroyed be dropped.
 */
#include "KivSettings/SelfHealingSectionModel.h"

#include "KivAutonomy/Research/ResearchProposalStore.h"
#include "KivSettings/SectionWorker.h"
#include "KivSettingsCore/SelfHealing.h"

namespace kiv::settings {

namespace {

// The refresh age reads in whole seconds, so it is redrawn each second.
constexpr std::chrono::seconds kRelabelEvery { 1 };

QStringList textList(const std::vector<std::string>& values)
{
    QStringList list;
    for (const auto& value : values)
        list << QString::fromStdString(value);
    return list;
}

} // namespace

SelfHealingSectionModel::SelfHealingSectionModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

SelfHealingSectionModel::~SelfHealingSectionModel()
{
    *m_alive = false;
}

void SelfHealingSectionModel::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
    // Hiding ends the repeating redraw here; showing starts a new chain below, after the read is
    // under way.
    m_relabel.cancel();
    if (!shown)
        return;
    refresh();
    scheduleRelabel();
}

void SelfHealingSectionModel::refresh()
{
    // One read at a time: pressing Refresh during a read is ignored, not queued.
    if (m_loading)
        return;
    setLoading(true);
    // On the worker the job uses only the services' references, which must outlive it; self is not
    // touched until the alive check on the main queue.
    m_services.worker.run([&store = m_services.store, &stores = m_services.stores, &queue = m_services.mainQueue, alive = m_alive, self = this] {
        auto read = sqlite::readFrom(stores, autonomy::research::ResearchProposalStore::kDefaultFileName, [&store] {
            store.initialize();
            return Proposals { .latest = store.fetchLatestCycle(), .pending = store.countPending() };
        });
        queue.post([alive, self, read = std::move(read)]() mutable {
            if (*alive)
                self->take(std::move(read));
        });
    });
}

void SelfHealingSectionModel::take(sqlite::StoreRead<Proposals> read)
{
    // A failed read also empties the list and zeroes the count, so old proposals never stand
    // beside the error line.
    m_storeLine = read ? QString() : QString::fromStdString(read.error());
    m_proposals = read ? std::move(read->latest) : std::vector<autonomy::research::ResearchProposal> {};
    m_pendingCount = read ? read->pending : 0;
    // Stamped after a failed read too, so the age counts from the last attempt that ended.
    m_refreshedAt = m_services.scheduler.now();
    Q_EMIT proposalsChanged();
    relabel();
    setLoading(false);
}

void SelfHealingSectionModel::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void SelfHealingSectionModel::scheduleRelabel()
{
    // Each call books the next, and the new handle replaces the one that has just fired.
    m_relabel = m_services.scheduler.schedule(kRelabelEvery, [this] {
        relabel();
        scheduleRelabel();
    });
}

void SelfHealingSectionModel::relabel()
{
    if (!m_refreshedAt)
        return;
    auto label = QStringLiteral("Refreshed %1 ago").arg(QString::fromStdString(ageText(m_services.scheduler.now() - *m_refreshedAt)));
    // A tick that leaves the text as it was emits nothing, so QML rebinds only on a visible
    // change.
    if (label == m_refreshedLabel)
        return;
    m_refreshedLabel = label;
    Q_EMIT refreshedLabelChanged();
}

QVariantList SelfHealingSectionModel::proposals() const
{
    QVariantList rows;
    for (const auto& proposal : m_proposals) {
        auto badge = selfhealing::statusBadge(proposal.status);
        auto confidence = selfhealing::confidenceChip(proposal.confidenceScore);
        rows.append(QVariantMap { { "id", QString::fromStdString(proposal.id.text()) },
            { "icon", QString::fromUtf8(autonomy::research::icon(proposal.category)) },
            { "color", QString::fromUtf8(colorHex(selfhealing::categoryColor(proposal.category))) },
            { "heading", QString::fromStdString(selfhealing::categoryHeading(proposal.category)) },
            { "hypothesis", QString::fromStdString(proposal.hypothesis) }, { "change", QString::fromStdString(proposal.proposedChange) },
            { "evidence", QString::fromStdString(proposal.evidence) }, { "skills", textList(proposal.affectedSkills) },
            { "zuzKeys", textList(proposal.affectedZuZKeys) }, { "badge", QString::fromStdString(badge.text) },
            { "badgeColor", QString::fromUtf8(colorHex(badge.color)) }, { "confidence", QString::fromStdString(confidence.text) },
            { "confidenceColor", QString::fromUtf8(colorHex(confidence.color)) } });
    }
    return rows;
}

QString SelfHealingSectionModel::skillColor() const
{
    return QString::fromUtf8(colorHex(SystemColor::purple));
}

QString SelfHealingSectionModel::zuzKeyColor() const
{
    return QString::fromUtf8(colorHex(SystemColor::cyan));
}

} // namespace kiv::settings
