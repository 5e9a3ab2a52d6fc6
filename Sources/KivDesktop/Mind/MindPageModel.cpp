#include "KivMind/MindPageModel.h"

#include "KivMindCore/DaREvuDediziz.h"

#include <fmt/format.h>

namespace kiv::mind {

namespace {

QString fromStd(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

MindPageModel::MindPageModel(MindPageServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_snapshot({ m_services.gateway, m_services.mainQueue, m_services.scheduler, m_services.settings })
    , m_actions(m_services.gateway, m_services.mainQueue)
    , m_models(m_services.ollamaBaseURL, m_services.mainQueue)
    , m_grid(m_services.gateway, m_services.mainQueue)
    , m_cards(m_services.gateway, m_services.mainQueue, m_services.scheduler)
{
    if (m_services.memoryEditor)
        m_services.memoryEditor->setParent(this);
    m_snapshot.changed = [this] { Q_EMIT statsChanged(); };
    m_actions.changed = [this] {
        m_proposals.follow(m_actions);
        Q_EMIT actionsChanged();
    };
    // The hero card's footer moves as soon as a pass ends, not at the next poll.
    m_actions.reflectFinished = [this] { m_snapshot.recordReflectFinished(); };
    m_actions.dreamFinished = [this] { m_snapshot.recordDreamFinished(); };
    m_models.changed = [this] { Q_EMIT modelsChanged(); };
    m_grid.changed = [this] { Q_EMIT gridChanged(); };
    // The assistant's requests through the app's control: a search goes to
    // the memory editor, a refresh reads the figures again.
    m_queries = m_services.center.addObserver(std::string(DaREvuDediziz::kQueryNotification), [this](const notify::Notification& posted) {
        if (posted.object.is_string())
            Q_EMIT searchRequested(QString::fromStdString(posted.object.get<std::string>()));
    });
    m_refreshes = m_services.center.addObserver(std::string(DaREvuDediziz::kRefreshNotification), [this](const notify::Notification&) {
        m_snapshot.refresh();
        m_grid.fetchStats();
        m_cards.refreshInsights();
    });
}

MindPageModel::~MindPageModel()
{
    m_snapshot.stopPolling();
    m_cards.setStatsShown(false);
}

QString MindPageModel::relativeLabel(const std::optional<time::TimePoint>& moment, time::TimePoint now)
{
    if (!moment)
        return "never";
    const double seconds = std::chrono::duration<double>(now - *moment).count();
    if (seconds < 60)
        return "just now";
    if (seconds < 3600)
        return fromStd(fmt::format("{}m ago", static_cast<long long>(seconds / 60)));
    if (seconds < 86400)
        return fromStd(fmt::format("{}h ago", static_cast<long long>(seconds / 3600)));
    return fromStd(fmt::format("{}d ago", static_cast<long long>(seconds / 86400)));
}

QString MindPageModel::countText(const std::optional<std::int64_t>& count)
{
    return count ? QString::number(*count) : QStringLiteral("—");
}

QString MindPageModel::lastReflectLabel() const { return relativeLabel(m_snapshot.lastReflectAt(), time::Clock::now()); }

QString MindPageModel::lastDreamLabel() const { return relativeLabel(m_snapshot.lastDreamAt(), time::Clock::now()); }

void MindPageModel::setHeroShown(bool shown)
{
    if (shown == m_snapshot.isPolling())
        return;
    if (shown)
        m_snapshot.startPolling();
    else
        m_snapshot.stopPolling();
    Q_EMIT statsChanged();
}

QString MindPageModel::statusMessage() const { return fromStd(m_actions.statusMessage().value_or("")); }

QString MindPageModel::reportNarrative() const
{
    const auto& report = m_actions.reflectReport();
    return report ? fromStd(ZuZActionsClient::narrative(*report)) : QString();
}

QVariantList MindPageModel::reportStats() const
{
    const auto& report = m_actions.reflectReport();
    if (!report)
        return {};
    QVariantList stats;
    for (auto [value, label] : { std::pair { report->observationsConsidered, "scrolls" }, std::pair { report->factsExtracted, "extracted" },
             std::pair { report->factsWritten, "written" }, std::pair { report->conflictsClosed, "conflicts" },
             std::pair { report->mentionsAdded, "mentions" } })
        stats.append(QVariantMap { { "value", QString::number(value) }, { "label", QString::fromLatin1(label) } });
    return stats;
}

QString MindPageModel::reportFooter() const
{
    const auto& report = m_actions.reflectReport();
    if (!report)
        return {};
    auto text = fmt::format("{:.1f}s", report->elapsedSeconds);
    if (!report->model.empty())
        text += " · " + report->model;
    return fromStd(text);
}

QVariantList MindPageModel::reportFacts() const
{
    const auto& report = m_actions.reflectReport();
    if (!report)
        return {};
    QVariantList facts;
    for (const auto& fact : report->facts)
        facts.append(QVariantMap { { "line", fromStd(fact.subject + " · " + fact.predicate + " · " + fact.object) },
            { "category", fromStd(fact.category).toUpper() },
            { "conflict", fact.isConflict },
            { "prior", fact.isConflict && fact.priorValue ? fromStd(*fact.priorValue) : QString() },
            { "evidence", fromStd(fact.evidence.value_or("")) } });
    return facts;
}

QStringList MindPageModel::installedModels() const
{
    QStringList names;
    for (const auto& name : m_models.names())
        names.append(fromStd(name));
    return names;
}

void MindPageModel::manageModels()
{
    if (m_services.openApp)
        m_services.openApp("kiv.models");
}

QString MindPageModel::addedLast24hText() const { return countText(m_grid.figures().addedLast24h); }

QString MindPageModel::searchesText() const { return countText(m_grid.figures().searchesPerformed); }

QString MindPageModel::pinnedText() const { return countText(m_grid.figures().pinnedCount); }

QString MindPageModel::categoriesText() const { return countText(m_grid.figures().categoryCount); }

QString MindPageModel::gridHeaderLine() const
{
    if (m_grid.isLoading())
        return "Loading…";
    if (m_grid.error())
        return "Error: " + fromStd(*m_grid.error());
    return QStringLiteral("+%1·24h  S:%2  P:%3  C:%4").arg(addedLast24hText(), searchesText(), pinnedText(), categoriesText());
}

void MindPageModel::selectCategory(const QString& category)
{
    if (!category.isEmpty())
        Q_EMIT searchRequested(category);
}

} // namespace kiv::mind
