/*
 * Turns the selected time window into one dollar figure without running ledger sums on the main
 * thread. refreshCost numbers each request and pushes a query into the channel; the worker pops
 * it, computes the sum and posts the answer back, where applyFigure compares its number with the
 * current one. The chat id, the running sum and the generation belong to the main thread, so the
 * worker gets copies of what it needs inside the query.
 */
#include "KivAppKitQt/ChatCostObserver.h"

#include "KivUsage/UsageStore.h"

namespace kiv::appkit {

namespace {

constexpr CostTimeWindow kDefaultWindow = CostTimeWindow::allTime;

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// The thread starts during construction, so m_worker must stay the last member: the channel and
// the alive flag it uses then exist before it runs, and it is joined before they are destroyed.
ChatCostObserver::ChatCostObserver(usage::UsageStore& store, defaults::UserDefaults defaults, MainQueue& mainQueue, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_defaults(std::move(defaults))
    , m_mainQueue(mainQueue)
    , m_worker([this](std::stop_token stop) { runQueries(stop); })
{
    refreshCost();
}

ChatCostObserver::~ChatCostObserver()
{
    *m_alive = false;
    m_queries.close();
    m_worker.request_stop();
}

CostTimeWindow ChatCostObserver::timeWindow() const
{
    auto stored = m_defaults.stringForKey(kTimeWindowKey);
    if (!stored)
        return kDefaultWindow;
    return costTimeWindowFromRawValue(*stored).value_or(CostTimeWindow::thisChat);
}

// Compares the stored text rather than timeWindow(), so picking "This Chat" over an unknown text,
// or all time over an unset key, is still written.
void ChatCostObserver::setTimeWindow(CostTimeWindow window)
{
    auto raw = rawValue(window);
    if (m_defaults.stringForKey(kTimeWindowKey) == raw)
        return;
    // A failed save keeps the value for this run; the next change retries it.
    (void)m_defaults.setString(kTimeWindowKey, raw);
    Q_EMIT timeWindowChanged();
    refreshCost();
}

QString ChatCostObserver::timeWindowLabel() const
{
    return toQString(rawValue(timeWindow()));
}

void ChatCostObserver::setTimeWindowLabel(const QString& label)
{
    if (auto window = costTimeWindowFromRawValue(label.toStdString()))
        setTimeWindow(*window);
}

QStringList ChatCostObserver::timeWindows() const
{
    QStringList labels;
    for (auto window : kAllCostTimeWindows)
        labels.append(toQString(rawValue(window)));
    return labels;
}

// Only the "This Chat" query uses the id, so the other windows need no refresh.
void ChatCostObserver::setChatId(std::optional<std::string> chatId)
{
    m_chatId = std::move(chatId);
    if (timeWindow() == CostTimeWindow::thisChat)
        refreshCost();
}

void ChatCostObserver::finalize(double usd, std::string_view, std::int64_t, std::int64_t, const std::optional<std::string>&)
{
    m_thisChatCost += usd;
    refreshCost();
}

void ChatCostObserver::refreshCost()
{
    // Counting up before the early return below also outdates a ledger query still under way, so
    // its answer cannot replace the running sum.
    auto generation = ++m_generation;
    auto window = timeWindow();
    if (window == CostTimeWindow::thisChat && !m_chatId) {
        applyFigure(generation, m_thisChatCost);
        return;
    }
    auto& store = m_store;
    std::function<double()> sum;
    switch (window) {
    case CostTimeWindow::thisChat:
        // The id is copied because setChatId may change m_chatId before the worker runs this.
        sum = [&store, chatId = *m_chatId] { return store.totalCost(std::string_view(chatId)); };
        break;
    case CostTimeWindow::today:
        sum = [&store] { return store.dailyCost(); };
        break;
    case CostTimeWindow::thisWeek:
        sum = [&store] { return store.weeklyCost(); };
        break;
    case CostTimeWindow::thisMonth:
        sum = [&store] { return store.monthlyCost(); };
        break;
    case CostTimeWindow::allTime:
        sum = [&store] { return store.allTimeCost(); };
        break;
    }
    m_queries.push({ generation, std::move(sum) });
}

void ChatCostObserver::runQueries(std::stop_token stop)
{
    while (auto query = m_queries.pop(stop)) {
        auto figure = query->sum();
        // A ledger that cannot be read sums to nothing; that is no figure.
        auto state = m_store.storeState();
        auto unreadable = state ? std::optional(state->error()) : std::nullopt;
        // The copied shared pointer keeps the flag alive after the observer, so it must be tested
        // before `this` is used.
        m_mainQueue.post([this, alive = m_alive, generation = query->generation, figure, unreadable = std::move(unreadable)] {
            if (*alive)
                applyFigure(generation, figure, unreadable);
        });
    }
}

void ChatCostObserver::applyFigure(std::uint64_t generation, double figure, std::optional<std::string> unreadable)
{
    if (generation != m_generation)
        return;
    setTurnCostUSD(figure, std::move(unreadable));
}

void ChatCostObserver::setTurnCostUSD(double figure, std::optional<std::string> unreadable)
{
    // Both parts count: going from a readable 0 to an unreadable 0 still notifies.
    if (figure == m_turnCostUSD && unreadable == m_unreadable)
        return;
    m_turnCostUSD = figure;
    m_unreadable = std::move(unreadable);
    Q_EMIT turnCostUSDChanged();
}

} // namespace kiv::appkit

#include "moc_ChatCostObserver.cpp"
