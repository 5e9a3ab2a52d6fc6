/*
 * Fills the usage section from the token tracker, the usage ledger and the provider balances.
 * Showing the section starts a read and a chain of ticks that repeat it. Each read is one job on
 * the section worker, which posts its results to the main queue in stages: the figures, a loading
 * mark when balances are due, then the balances. The job never touches the model directly; posted
 * work does, after checking a shared alive flag. Hiding the section ends the ticks but not a read
 * already handed to the worker.
 */
#include "KivSettings/UsageSectionModel.h"

#include "KivSettings/SectionWorker.h"
#include "KivSQLite/StoreRegistry.h"
#include "KivSettingsCore/UsageFigures.h"
#include "KivUsage/ProviderBalancesService.h"
#include "KivUsage/TokenTracker.h"
#include "KivUsage/UsageStore.h"

#include <algorithm>
#include <map>

namespace kiv::settings {

namespace figures = usagefigures;

namespace {

QString fromUtf8View(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString chip(usage::ProviderBalance::Status status)
{
    switch (status) {
    case usage::ProviderBalance::Status::ok:
        return {};
    case usage::ProviderBalance::Status::noKey:
        return QStringLiteral("no key");
    case usage::ProviderBalance::Status::unsupported:
        return QStringLiteral("no API");
    case usage::ProviderBalance::Status::error:
        return QStringLiteral("error");
    }
    // Reached only by a value outside the enumerators. The switch has no default case, so a
    // compiler can warn when a new status lacks a chip.
    return {};
}

} // namespace

// What usage.db holds; the token totals are the tracker's own.
struct UsageSectionModel::Ledger {
    std::vector<usage::UsageStore::SourceCost> week;
    std::vector<usage::UsageStore::SourceCost> today;
    std::vector<usage::UsageStore::DailyCost> days;
};

// The tokens stand outside the StoreRead, so when usage.db cannot be read the token figures still
// show.
struct UsageSectionModel::Figures {
    usage::TokenTracker::DashboardSnapshot tokens;
    sqlite::StoreRead<Ledger> ledger;
};

UsageSectionModel::UsageSectionModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_monthCost(money(0))
{
}

// Work already posted finds the flag false and does nothing. The flag is checked without a lock,
// so the model must be destroyed on the main thread, where that work runs.
UsageSectionModel::~UsageSectionModel()
{
    *m_alive = false;
}

void UsageSectionModel::setShown(bool shown)
{
    // A repeated `true` returns here, so it neither starts another read nor restarts the wait for
    // the next tick.
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
    if (!shown) {
        m_next.cancel();
        return;
    }
    refresh();
    scheduleNext();
}

void UsageSectionModel::scheduleNext()
{
    // Schedules a single call; `tick` asks for the next one, so the chain ends as soon as a tick
    // declines to.
    m_next = m_services.scheduler.schedule(figures::kRefreshEvery, [this] { tick(); });
}

void UsageSectionModel::tick()
{
    if (!m_shown)
        return;
    // The age text is renewed before the read is queued, so it moves on even when that read takes
    // long.
    relabel();
    refresh();
    scheduleNext();
}

void UsageSectionModel::refresh()
{
    read(Reads::everything, BalancesMode::ifStale);
}

void UsageSectionModel::refreshBalances()
{
    // Skips the tokens and the ledger, and fetches balances even when the stored ones are still
    // fresh.
    read(Reads::balancesOnly, BalancesMode::force);
}

void UsageSectionModel::read(Reads reads, BalancesMode mode)
{
    // The job holds only what lives as long as the program; the model is
    // reached through the main queue while it is still alive.
    auto deliver = [&queue = m_services.mainQueue, alive = m_alive](std::function<void()> work) {
        queue.post([alive, work = std::move(work)] {
            if (*alive)
                work();
        });
    };
    // The services are captured one by one as references, not through `this`, since the job may
    // outlast the model. `self` is only carried along for use inside `deliver`.
    m_services.worker.run([deliver, &tokens = m_services.tokens, &ledger = m_services.ledger, &stores = m_services.stores,
                              &balances = m_services.balances, wallClock = m_services.wallClock, self = this, reads, mode] {
        if (reads == Reads::everything) {
            // Held by a shared pointer because the work becomes a std::function, which may be
            // copied; the copies then share one set of figures.
            auto read = std::make_shared<Figures>(Figures { .tokens = tokens.dashboardSnapshot(), .ledger = sqlite::readFrom(stores, "usage.db", [&ledger] {
                return Ledger { .week = ledger.weeklyCostBySource(),
                    .today = ledger.dailyCostBySource(),
                    .days = ledger.dailyCostHistory(figures::kChartDays) };
            }) });
            deliver([self, read] { self->take(*read); });
        }
        // Decides only whether the loading mark is shown; the refresh below is called either way
        // with its own mode. An empty list counts as stale before the time of the last fetch is
        // looked at.
        bool stale = mode == BalancesMode::force || balances.balances().empty()
            || wallClock() - balances.lastFetchedAt() >= usage::ProviderBalancesService::freshness;
        if (stale)
            deliver([self] { self->showBalancesLoading(); });
        // The mark is posted before this call, which may wait on the network, so the view can show
        // it meanwhile.
        balances.refresh(mode == BalancesMode::force ? usage::RefreshMode::force : usage::RefreshMode::ifStale);
        // Posted even when nothing was stale, so the balances are shown on a first read and a
        // loading mark is taken down again.
        deliver([self, reads] {
            self->takeBalances();
            // Only a full read moves the "updated" time, and only once its balances are in; a
            // refresh of balances alone leaves the label's starting point as it was.
            if (reads == Reads::everything)
                self->markRefreshed();
        });
    });
}

void UsageSectionModel::showBalancesLoading()
{
    m_balancesLoading = true;
    Q_EMIT balancesChanged();
}

void UsageSectionModel::markRefreshed()
{
    // Taken from the same clock that `relabel` subtracts from, so the age starts near zero.
    m_refreshedAt = m_services.scheduler.now();
    relabel();
}

void UsageSectionModel::take(const Figures& read)
{
    m_todayTokens = fromUtf8View(figures::formatUsageCount(read.tokens.dailyTokens));
    m_weekTokens = fromUtf8View(figures::formatUsageCount(read.tokens.weeklyTokens));
    m_monthTokens = fromUtf8View(figures::formatUsageCount(read.tokens.monthlyTokens));
    m_monthCost = money(read.tokens.monthlyCost);

    m_agents.clear();
    // The first agent is taken as the one with the most tokens, so this relies on the tracker's
    // order. With 800 and 200 tokens the shares are 1.0 and 0.25. The floor of 1 avoids dividing
    // by zero, and the clamp below keeps a bar within its track should a later agent have more.
    const double mostTokens = read.tokens.perAgent.empty() ? 1.0 : static_cast<double>(std::max<std::int64_t>(read.tokens.perAgent.front().tokens, 1));
    for (const auto& agent : read.tokens.perAgent)
        m_agents.append(QVariantMap { { "id", fromUtf8View(agent.id) }, { "color", fromUtf8View(figures::agentColor(agent.id)) },
            { "share", std::clamp(static_cast<double>(agent.tokens) / mostTokens, 0.0, 1.0) },
            { "tokens", fromUtf8View(figures::formatUsageCount(agent.tokens)) }, { "cost", money(agent.cost) } });

    // Cleared before the ledger is checked, so a failed read leaves an empty chart beside its
    // error line and not the costs of an earlier read.
    m_days.clear();
    m_sources.clear();
    m_chartTotal.clear();
    if (read.ledger) {
        m_ledgerLine.clear();
        takeLedger(*read.ledger);
    } else {
        m_ledgerLine = QString::fromStdString(read.ledger.error());
    }
    Q_EMIT figuresChanged();
}

void UsageSectionModel::takeLedger(const Ledger& read)
{
    std::vector<double> costs;
    double total = 0;
    for (const auto& day : read.days) {
        costs.push_back(day.costUSD);
        total += day.costUSD;
    }
    // The scale depends on all the days' costs, which is why they are gathered in a loop of their
    // own before the first bar is measured.
    const double scale = figures::chartScale(costs);
    for (int index = 0; index < static_cast<int>(read.days.size()); ++index) {
        const auto& day = read.days[static_cast<std::size_t>(index)];
        m_days.append(QVariantMap { { "label", fromUtf8View(day.label) },
            { "showsLabel", figures::showsDayLabel(index, static_cast<int>(read.days.size())) },
            { "height", figures::barHeight(day.costUSD, scale) }, { "spent", day.costUSD > 0 }, { "cost", money(day.costUSD) } });
    }
    m_chartTotal = money(total) + QStringLiteral(" total");

    std::map<std::string, double> today;
    // Indexed by source for the lookup below. Rows follow the week's list, so a source found only
    // in today's list gets no row, and one missing from today's shows a cost of zero.
    for (const auto& source : read.today)
        today[source.source] = source.costUSD;
    double weekTotal = 0;
    for (const auto& source : read.week)
        weekTotal += source.costUSD;
    // Shares are parts of the week's sum, not of the largest source as with the agents: with the
    // sum above kMinimumScale, costs of 30 and 10 give 0.75 and 0.25. That minimum is the least
    // divisor used, for a week with little or no cost.
    for (const auto& source : read.week) {
        auto found = today.find(source.source);
        m_sources.append(QVariantMap { { "source", fromUtf8View(source.source) }, { "color", fromUtf8View(figures::agentColor(source.source)) },
            { "share", std::clamp(source.costUSD / std::max(weekTotal, figures::kMinimumScale), 0.0, 1.0) },
            { "calls", QString::number(source.calls) }, { "week", money(source.costUSD) },
            { "today", money(found == today.end() ? 0.0 : found->second) } });
    }
}

// Rebuilds the rows from what the service holds when the posted work runs, not from a copy made in
// the job.
void UsageSectionModel::takeBalances()
{
    m_balances.clear();
    for (const auto& balance : m_services.balances.balances()) {
        QVariantMap row { { "provider", fromUtf8View(balance.provider) }, { "color", fromUtf8View(figures::providerColor(balance.provider)) },
            { "chip", chip(balance.status) }, { "display", balance.display ? fromUtf8View(*balance.display) : QStringLiteral("Not configured") },
            { "ok", balance.status == usage::ProviderBalance::Status::ok }, { "gauge", balance.usedFraction.has_value() },
            { "detail", balance.detail ? fromUtf8View(*balance.detail) : QString() } };
        // These two keys exist only in rows whose `gauge` is true, so a view must check that
        // before reading them.
        if (balance.usedFraction) {
            auto gauge = figures::providerGauge(*balance.usedFraction);
            row.insert("gaugeFill", gauge.fill);
            row.insert("gaugeWarning", gauge.warning);
        }
        m_balances.append(row);
    }
    // The mark and the rows share one signal, so it is cleared first and both change together in
    // the view.
    m_balancesLoading = false;
    Q_EMIT balancesChanged();
}

void UsageSectionModel::relabel()
{
    // Before the first full read has finished there is no time to count from, so the label is left
    // alone.
    if (!m_refreshedAt)
        return;
    m_updatedLabel = fromUtf8View(figures::updatedLabel(m_services.scheduler.now() - *m_refreshedAt));
    Q_EMIT figuresChanged();
}

// Works from the given text alone and keeps nothing, so a view can call it again for each edit of
// the budget.
QVariantMap UsageSectionModel::budget(const QString& spendText) const
{
    auto gauge = figures::budgetGauge(spendText.toStdString());
    return { { "label", fromUtf8View(gauge.label) }, { "fill", gauge.fill }, { "warning", gauge.warning } };
}

QString UsageSectionModel::money(double usd) const
{
    return fromUtf8View(figures::money(usd, m_locale));
}

} // namespace kiv::settings
