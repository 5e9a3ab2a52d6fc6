#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"

#include <QLocale>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kiv::sqlite {
class StoreRegistry;
}

namespace kiv::usage {
class ProviderBalancesService;
class TokenTracker;
class UsageStore;
}

namespace kiv::settings {

class SectionWorker;

// The Usage & Limits section's state, made each time the section's body is
// built: the token totals, the recorded costs by day and by source, the
// providers' balances and the per-agent spend, re-read off the main thread
// when the section is shown and every minute while it stays shown. The
// typed budget spend is the view's alone and never stored.
class UsageSectionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(bool refreshed READ refreshed NOTIFY figuresChanged)
    Q_PROPERTY(QString updatedLabel READ updatedLabel NOTIFY figuresChanged)
    Q_PROPERTY(QString todayTokens READ todayTokens NOTIFY figuresChanged)
    Q_PROPERTY(QString weekTokens READ weekTokens NOTIFY figuresChanged)
    Q_PROPERTY(QString monthTokens READ monthTokens NOTIFY figuresChanged)
    Q_PROPERTY(QString monthCost READ monthCost NOTIFY figuresChanged)
    // {label, showsLabel, height, spent} per day, oldest first.
    Q_PROPERTY(QVariantList days READ days NOTIFY figuresChanged)
    Q_PROPERTY(QString chartTotal READ chartTotal NOTIFY figuresChanged)
    // {id, color, share, tokens, cost} per agent, most tokens first.
    Q_PROPERTY(QVariantList agents READ agents NOTIFY figuresChanged)
    // {source, color, share, calls, week, today} per source, costliest first.
    Q_PROPERTY(QVariantList sources READ sources NOTIFY figuresChanged)
    // usage.db's file, cause and fix while it cannot be read: the costs by
    // day and by source stand empty and this line is shown in their place.
    Q_PROPERTY(QString ledgerLine READ ledgerLine NOTIFY figuresChanged)
    // {provider, color, chip, display, ok, gauge, gaugeFill, gaugeWarning, detail}.
    Q_PROPERTY(QVariantList balances READ balances NOTIFY balancesChanged)
    Q_PROPERTY(bool balancesLoading READ balancesLoading NOTIFY balancesChanged)

public:
    struct Services {
        MainQueue& mainQueue;
        Scheduler& scheduler;
        SectionWorker& worker;
        usage::TokenTracker& tokens;
        usage::UsageStore& ledger;
        // Where usage.db's state is read, as health reads it.
        const sqlite::StoreRegistry& stores;
        usage::ProviderBalancesService& balances;
        // The clock the balances service ages its rows by.
        std::function<std::chrono::system_clock::time_point()> wallClock;
    };

    explicit UsageSectionModel(Services services, QObject* parent = nullptr);
    ~UsageSectionModel() override;

    bool shown() const { return m_shown; }
    // Shown: a refresh at once, then one a minute; hidden: the loop stops.
    void setShown(bool shown);
    bool refreshed() const { return m_refreshedAt.has_value(); }
    QString updatedLabel() const { return m_updatedLabel; }
    QString todayTokens() const { return m_todayTokens; }
    QString weekTokens() const { return m_weekTokens; }
    QString monthTokens() const { return m_monthTokens; }
    QString monthCost() const { return m_monthCost; }
    QVariantList days() const { return m_days; }
    QString chartTotal() const { return m_chartTotal; }
    QVariantList agents() const { return m_agents; }
    QVariantList sources() const { return m_sources; }
    QString ledgerLine() const { return m_ledgerLine; }
    QVariantList balances() const { return m_balances; }
    bool balancesLoading() const { return m_balancesLoading; }

    // Re-reads every figure; balances only when their rows are stale.
    Q_INVOKABLE void refresh();
    // Asks the providers again even while their rows are fresh.
    Q_INVOKABLE void refreshBalances();
    // {label, fill, warning} of the budget gauge for the typed spend.
    Q_INVOKABLE QVariantMap budget(const QString& spendText) const;
    // "$" and two decimals, grouped.
    Q_INVOKABLE QString money(double usd) const;

Q_SIGNALS:
    void shownChanged();
    void figuresChanged();
    void balancesChanged();

private:
    struct Ledger;
    struct Figures;
    enum class BalancesMode { ifStale, force };

    enum class Reads { everything, balancesOnly };
    void read(Reads reads, BalancesMode mode);
    void take(const Figures& figures);
    void takeLedger(const Ledger& ledger);
    void takeBalances();
    void showBalancesLoading();
    void markRefreshed();
    void scheduleNext();
    void tick();
    void relabel();

    Services m_services;
    QLocale m_locale;
    // Cleared when the model goes; results that arrive after are dropped.
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    bool m_shown { false };
    ScheduledCall m_next;
    std::optional<Clock::TimePoint> m_refreshedAt;
    QString m_updatedLabel;
    QString m_todayTokens { QStringLiteral("0") };
    QString m_weekTokens { QStringLiteral("0") };
    QString m_monthTokens { QStringLiteral("0") };
    QString m_monthCost;
    QVariantList m_days;
    QString m_chartTotal;
    QVariantList m_agents;
    QVariantList m_sources;
    QString m_ledgerLine;
    QVariantList m_balances;
    bool m_balancesLoading { false };
};

} // namespace kiv::settings
