/*
 * Joins one page to the longer-lived session and formats the figures for display. Session signals
 * are passed on as the page's own, and the getters then read the session's snapshot and actions
 * afresh, so the page stores no statistics itself. The models card and the grid belong to the page
 * and report through callbacks set in the constructor. On destruction the page must sign off from
 * the session, which otherwise goes on polling for it.
 */
#include "KivMind/MindPageModel.h"

#include <fmt/format.h>

namespace kiv::mind {

namespace {

// Reads the bytes as UTF-8 with an explicit length, so a view that is not null-terminated works.
QString fromStd(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// The parameter is moved from first, so the later initialisers read m_services. This relies on
// m_services being declared before the other members.
MindPageModel::MindPageModel(MindPageServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_models(m_services.ollamaBaseURL, m_services.mainQueue)
    , m_grid(m_services.gateway, m_services.mainQueue)
    , m_cards(m_services.gateway, m_services.mainQueue, m_services.scheduler)
{
    // As a child it is deleted by the QObject base, after this class's own members are gone, so
    // its destructor must not reach back into them.
    if (m_services.memoryEditor)
        m_services.memoryEditor->setParent(this);
    auto& session = m_services.session;
    // Fills the list at once: the session may already hold proposals from before this page, and no
    // signal would announce them.
    m_proposals.follow(actions());
    // With this page as the receiver, Qt drops the connections when the page goes, while the
    // session lives on.
    connect(&session, &MindSession::statsChanged, this, &MindPageModel::statsChanged);
    connect(&session, &MindSession::actionsChanged, this, [this] {
        // The rows are brought up to date before the signal, so a handler that reads the proposals
        // finds them in step with the other properties.
        m_proposals.follow(actions());
        Q_EMIT actionsChanged();
    });
    // The assistant's requests through the app's control: a search goes to
    // the memory editor, a refresh reads the page's figures again.
    connect(&session, &MindSession::searchRequested, this, &MindPageModel::searchRequested);
    // The hero's figures are left out because the session refreshes its snapshot itself before it
    // emits this.
    connect(&session, &MindSession::refreshRequested, this, [this] {
        m_grid.fetchStats();
        m_cards.refreshInsights();
    });
    m_models.changed = [this] { Q_EMIT modelsChanged(); };
    m_grid.changed = [this] { Q_EMIT gridChanged(); };
}

MindPageModel::~MindPageModel()
{
    // The session holds this page's address in its set of showing pages. Left there, the set would
    // never be empty and polling would not stop. Taking out a page that is not in the set does no
    // harm.
    m_services.session.setHeroShown(this, false);
    m_cards.setStatsShown(false);
}

// Values are cut, not rounded: 59 s is "just now", 90 s gives "1m ago", 7199 s gives "1h ago" and
// 86400 s gives "1d ago". A moment later than now gives negative seconds and so "just now".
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

// A count of zero prints "0"; the dash is kept for a count that is absent.
QString MindPageModel::countText(const std::optional<std::int64_t>& count)
{
    return count ? QString::number(*count) : QStringLiteral("—");
}

// Measured against the clock at each read. No timer here ages the text; it moves on when
// statsChanged makes bindings read it again.
QString MindPageModel::lastReflectLabel() const { return relativeLabel(snapshot().lastReflectAt(), time::Clock::now()); }

QString MindPageModel::lastDreamLabel() const { return relativeLabel(snapshot().lastDreamAt(), time::Clock::now()); }

void MindPageModel::setHeroShown(bool shown)
{
    if (shown == m_heroShown)
        return;
    // Set before the session is told, because the session may emit statsChanged within that call
    // and heroPolling() must already see the new flag.
    m_heroShown = shown;
    m_services.session.setHeroShown(this, shown);
    // Needed even if the session emitted nothing: when another page keeps the polling going, the
    // session's state stays the same but this page's heroPolling changes.
    Q_EMIT statsChanged();
}

QVariantList MindPageModel::heroRows() const
{
    QVariantList rows;
    // The namespace is spelled out because the member function of the same name would hide the
    // free one.
    for (const auto& row : mind::heroRows(snapshot().stats()))
        rows.append(QVariantMap { { "label", fromStd(row.label) }, { "key", fromStd(row.key) }, { "value", static_cast<qlonglong>(row.value) },
            { "category", fromStd(row.category) }, { "opensEntityScrolls", row.opensEntityScrolls } });
    return rows;
}

QString MindPageModel::statusMessage() const { return fromStd(actions().statusMessage().value_or("")); }

QString MindPageModel::reportNarrative() const
{
    const auto& report = actions().reflectReport();
    return report ? fromStd(ZuZActionsClient::narrative(*report)) : QString();
}

QVariantList MindPageModel::reportStats() const
{
    const auto& report = actions().reflectReport();
    if (!report)
        return {};
    QVariantList stats;
    // The list compiles only while the five counts share one type, since each pair must have the
    // same type. The labels go through fromLatin1, so they must stay plain ASCII.
    for (auto [value, label] : { std::pair { report->observationsConsidered, "scrolls" }, std::pair { report->factsExtracted, "extracted" },
             std::pair { report->factsWritten, "written" }, std::pair { report->conflictsClosed, "conflicts" },
             std::pair { report->mentionsAdded, "mentions" } })
        stats.append(QVariantMap { { "value", QString::number(value) }, { "label", QString::fromLatin1(label) } });
    return stats;
}

QString MindPageModel::reportFooter() const
{
    const auto& report = actions().reflectReport();
    if (!report)
        return {};
    // For 12.34 seconds and a model "m" this reads "12.3s · m"; without a model name just "12.3s".
    auto text = fmt::format("{:.1f}s", report->elapsedSeconds);
    if (!report->model.empty())
        text += " · " + report->model;
    return fromStd(text);
}

QVariantList MindPageModel::reportFacts() const
{
    const auto& report = actions().reflectReport();
    if (!report)
        return {};
    QVariantList facts;
    // A prior value is passed on only for a conflicting fact; otherwise "prior" is empty even if
    // the fact carries one. Missing evidence also becomes an empty string.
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
    // Calling an empty std::function would throw, so without a handler the request does nothing.
    if (m_services.openApp)
        m_services.openApp("kiv.models");
}

QString MindPageModel::addedLast24hText() const { return countText(m_grid.figures().addedLast24h); }

QString MindPageModel::searchesText() const { return countText(m_grid.figures().searchesPerformed); }

QString MindPageModel::pinnedText() const { return countText(m_grid.figures().pinnedCount); }

QString MindPageModel::categoriesText() const { return countText(m_grid.figures().categoryCount); }

QString MindPageModel::gridHeaderLine() const
{
    // Loading is tested first, so a new read hides the error of an earlier one until it ends.
    if (m_grid.isLoading())
        return "Loading…";
    if (m_grid.error())
        return "Error: " + fromStd(*m_grid.error());
    // All four texts are filled in by one arg() call. With 3 added, no search count, 0 pinned and
    // 5 categories it reads "+3·24h  S:—  P:0  C:5".
    return QStringLiteral("+%1·24h  S:%2  P:%3  C:%4").arg(addedLast24hText(), searchesText(), pinnedText(), categoriesText());
}

} // namespace kiv::mind
