#pragma once

#include "KivSQLite/BackupRunner.h"
#include "KivSQLite/StoreState.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::sqlite {
class Database;
class Statement;
}

namespace kiv::usage {

// The ledger of paid model calls in <dataDir>/usage/usage.db: one row per
// call, and the cost sums the rest of the program shows and budgets with.
// Calls run one at a time; failures are logged and answered with empty or
// zero results, never thrown at the caller.
class UsageStore {
public:
    using Clock = std::chrono::system_clock;
    using NowFunction = std::function<Clock::time_point()>;

    struct SourceCost {
        std::string source;
        double costUSD { 0 };
        int64_t calls { 0 };
    };

    struct DailyCost {
        Clock::time_point date;
        std::string label;
        double costUSD { 0 };
        int64_t calls { 0 };
        bool operator==(const DailyCost&) const = default;
    };

    // Creates the folder of `dbPath` (a failure surfaces when initialize
    // opens the file); opens nothing yet.
    explicit UsageStore(std::string dbPath, NowFunction now = Clock::now);
    ~UsageStore();
    UsageStore(const UsageStore&) = delete;
    UsageStore& operator=(const UsageStore&) = delete;

    // Keeps a backup of usage.db in `folder`: the day's copy at the open and
    // one after the day's first recorded call, through the one backup
    // runner. Called before `initialize`; a store without it keeps none.
    void keepBackupsIn(std::string folder);
    void initialize();
    // Why usage.db could not be opened, when it could not.
    std::optional<sqlite::StoreState> storeState();
    void logCall(std::string_view model, int64_t inputTokens, int64_t outputTokens, double costUSD,
        const std::optional<std::string>& agentId, const std::optional<std::string>& chatId, std::string_view source);

    std::vector<SourceCost> costBySource(Clock::time_point since);
    std::vector<SourceCost> dailyCostBySource();
    std::vector<SourceCost> weeklyCostBySource();
    double costForSource(std::string_view source, Clock::time_point since);
    double totalCost(Clock::time_point since);
    double totalCost(std::string_view chatId);
    double dailyCost();
    std::vector<DailyCost> dailyCostHistory(int days);
    double weeklyCost();
    double monthlyCost();
    double allTimeCost();

    const std::string& dbPath() const { return m_dbPath; }

private:
    double querySum(std::string_view sql, double timestamp);
    double sumWithBindings(std::string_view sql, const std::function<void(sqlite::Statement&)>& bind);
    std::vector<SourceCost> costBySourceLocked(double since);
    Clock::time_point startOfToday() const;
    void backUp(bool afterWrite);
    Clock::time_point daysBeforeNow(int days) const;

    std::mutex m_mutex;
    sqlite::StateReading m_stateReading;
    std::string m_dbPath;
    NowFunction m_now;
    std::unique_ptr<sqlite::Database> m_db;
    std::optional<sqlite::StoreState> m_state;
    std::optional<sqlite::BackupRunner> m_backups;
};

} // namespace kiv::usage
