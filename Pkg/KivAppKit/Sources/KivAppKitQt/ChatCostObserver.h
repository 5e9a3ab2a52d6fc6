#pragma once

#include "KivAppKitQt/CostTimeWindow.h"
#include "KivBase/Channel.h"
#include "KivBase/MainQueue.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace kiv::usage {
class UsageStore;
}

namespace kiv::appkit {

// The cost figure of the title bar: the dollars spent in the selected time
// window, read from the usage ledger the brain writes. "This Chat" without a
// conversation id shows the running sum of the turn costs reported here.
// Lives on the main thread; every ledger query runs on the observer's own
// worker thread and its answer comes back through the main queue. When
// refreshes overlap, the newest wins: an answer that arrives after a later
// refresh was started is dropped, so the figure always belongs to the
// window on screen.
class ChatCostObserver : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The desktop's composition root makes the cost observer.")
    Q_PROPERTY(double turnCostUSD READ turnCostUSD NOTIFY turnCostUSDChanged)
    Q_PROPERTY(QString timeWindow READ timeWindowLabel WRITE setTimeWindowLabel NOTIFY timeWindowChanged)
    Q_PROPERTY(QStringList timeWindows READ timeWindows CONSTANT)

public:
    static constexpr std::string_view kTimeWindowKey = "kiv.cost.timeWindow";

    // `store` is the usage ledger as the composition root opened it; it must
    // outlive the observer. `defaults` is the standard settings domain.
    ChatCostObserver(usage::UsageStore& store, defaults::UserDefaults defaults, MainQueue& mainQueue, QObject* parent = nullptr);
    ~ChatCostObserver() override;
    ChatCostObserver(const ChatCostObserver&) = delete;
    ChatCostObserver& operator=(const ChatCostObserver&) = delete;

    double turnCostUSD() const { return m_turnCostUSD; }
    // Why the ledger gave no figure for the window ("…/usage.db cannot be
    // read: …"): the figure then means nothing and is not shown.
    const std::optional<std::string>& unreadable() const { return m_unreadable; }

    // A stored text that is none of the labels reads as "This Chat" and stays
    // stored until the window is set.
    CostTimeWindow timeWindow() const;
    void setTimeWindow(CostTimeWindow window);
    QString timeWindowLabel() const;
    // Ignores a text that is none of the labels.
    void setTimeWindowLabel(const QString& label);
    QStringList timeWindows() const;

    // A hook for the start of a turn; it changes nothing.
    Q_INVOKABLE void startTurn() { }
    void setChatId(std::optional<std::string> chatId);
    // Adds a finished turn's cost to the running "This Chat" sum. The model,
    // token counts and agent are accepted for the chat engine's sake.
    void finalize(double usd, std::string_view model, std::int64_t inputTokens, std::int64_t outputTokens, const std::optional<std::string>& agentId);

Q_SIGNALS:
    void turnCostUSDChanged();
    void timeWindowChanged();

private:
    struct Query {
        std::uint64_t generation;
        std::function<double()> sum;
    };

    void refreshCost();
    void applyFigure(std::uint64_t generation, double figure, std::optional<std::string> unreadable = std::nullopt);
    void setTurnCostUSD(double figure, std::optional<std::string> unreadable);
    void runQueries(std::stop_token stop);

    usage::UsageStore& m_store;
    defaults::UserDefaults m_defaults;
    MainQueue& m_mainQueue;
    double m_turnCostUSD { 0 };
    std::optional<std::string> m_unreadable;
    std::optional<std::string> m_chatId;
    double m_thisChatCost { 0 };
    std::uint64_t m_generation { 0 };
    // Read only on the main thread; answers posted after the observer is gone
    // find it false.
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    Channel<Query> m_queries;
    std::jthread m_worker;
};

} // namespace kiv::appkit
