/*
 * Presents four gateway clients, for tools, insights, memory stats and the timeline, as properties
 * a Qt view can read. Each client's changed callback first updates the state derived from it,
 * where there is any, and then emits the signal for its card, on which the view reads the getters
 * again. The getters build their texts and rows from the clients' current figures on each call, so
 * relative times are as fresh as the last read.
 */
#include "KivMind/MindCardsModel.h"

#include "KivMindCore/AgoText.h"
#include "KivMindCore/InsightsReading.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

namespace kiv::mind {

namespace {

constexpr qsizetype kRowCharacters = 80;

QString asQString(const std::string& text) { return QString::fromStdString(text); }

// A card count: "—" before a read, "!" for the memories when reading failed.
QString cardCount(const std::optional<std::int64_t>& count) { return count ? QString::number(*count) : QStringLiteral("—"); }

} // namespace

MindCardsModel::MindCardsModel(desktop::InAppGateway gateway, MainQueue& mainQueue, Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_tools(gateway, mainQueue)
    , m_army(gateway, mainQueue)
    , m_card(gateway, mainQueue, scheduler)
    , m_timeline(gateway, mainQueue)
{
    m_tools.changed = [this] {
        // The groups are rebuilt before the signal, so a view that reacts to it finds rows that
        // match the new list.
        m_groups.show(m_tools.tools(), m_query);
        Q_EMIT toolsChanged();
    };
    m_army.changed = [this] {
        // Once a memory count has been seen the flag stays set, so a later change without one
        // doesn't send the insights back to their unread texts.
        m_armyRead = m_armyRead || m_army.figures().memoryCount.has_value();
        Q_EMIT insightsChanged();
    };
    m_card.changed = [this] {
        // The card's proposals are brought in line with its actions before the view is told to
        // read them.
        m_cardProposals.follow(m_card.actions());
        Q_EMIT statsCardChanged();
    };
    m_timeline.changed = [this] { Q_EMIT timelineChanged(); };
}

void MindCardsModel::setToolsQuery(const QString& query)
{
    // Setting the same text again emits nothing, which stops a two-way binding from echoing. A new
    // text regroups the list already held, without a fetch.
    if (m_query == query)
        return;
    m_query = query;
    m_groups.show(m_tools.tools(), m_query);
    Q_EMIT toolsChanged();
}

QString MindCardsModel::insightsHeadline() const
{
    return asQString((m_armyRead ? InsightsReading::of(m_army.figures(), time::Clock::now()) : InsightsReading::unread()).headline);
}

QString MindCardsModel::insightsIcon() const
{
    return asQString((m_armyRead ? InsightsReading::of(m_army.figures(), time::Clock::now()) : InsightsReading::unread()).statusIcon);
}

bool MindCardsModel::insightsIdle() const
{
    // False until figures have been read, so "has never run" is not claimed just because nothing
    // has arrived yet.
    return m_armyRead && InsightsReading::of(m_army.figures(), time::Clock::now()).hasNeverRun;
}

QVariantList MindCardsModel::insightsRows() const
{
    // The unread reading fills the same four rows, so the card keeps its layout before the first
    // answer.
    const auto reading = m_armyRead ? InsightsReading::of(m_army.figures(), time::Clock::now()) : InsightsReading::unread();
    return {
        QVariantMap { { "label", "Duplicates removed" }, { "value", asQString(reading.duplicatesRemoved) }, { "tint", "#0a84ff" },
            { "help", "Near-identical scrolls the librarian merged into one" } },
        QVariantMap { { "label", "Memories compressed" }, { "value", asQString(reading.memoriesCompressed) }, { "tint", "#bf5af2" },
            { "help", "Long-form scrolls the librarian summarized to save space without losing meaning" } },
        QVariantMap { { "label", "Repair cycles" }, { "value", asQString(reading.repairCycles) }, { "tint", "#ff9f0a" },
            { "help", "Times the brain self-checked its own memory — recomputed embeddings, fixed broken links" } },
        QVariantMap { { "label", "Conversations digested" }, { "value", asQString(reading.conversationCount) }, { "tint", "#64d2ff" },
            { "help", "Chats the brain extracted facts from and filed into your memory" } },
    };
}

QString MindCardsModel::insightsSummary() const
{
    if (!m_armyRead)
        return {};
    return asQString(InsightsReading::of(m_army.figures(), time::Clock::now()).lastRunSummary.value_or(""));
}

// A count already held wins over both error and loading: with 42 read earlier, a failed or running
// refresh still shows 42. The mark for a failure comes before the one for loading, and the dash is
// left for when neither applies.
QString MindCardsModel::statsMemories() const
{
    const auto& counts = m_card.counts();
    if (!counts.figures().memoryCount && counts.error())
        return QStringLiteral("!");
    if (!counts.figures().memoryCount && counts.isLoading())
        return QStringLiteral("…");
    return cardCount(counts.figures().memoryCount);
}

QString MindCardsModel::statsEntities() const { return cardCount(m_card.counts().figures().entityCount); }

QString MindCardsModel::statsFacts() const { return cardCount(m_card.counts().figures().factCount); }

QVariantList MindCardsModel::statsReport() const
{
    const auto& report = m_card.actions().reflectReport();
    // Without a report the list is empty, which differs from a report of zeros: that one gives
    // five tiles showing 0.
    if (!report)
        return {};
    QVariantList tiles;
    for (auto [value, label] : { std::pair { report->observationsConsidered, "scrolls read" }, std::pair { report->factsExtracted, "extracted" },
             std::pair { report->factsWritten, "written" }, std::pair { report->conflictsClosed, "conflicts closed" },
             std::pair { report->mentionsAdded, "mentions" } })
        tiles.append(QVariantMap { { "value", QString::number(value) }, { "label", QString::fromLatin1(label) } });
    return tiles;
}

QVariantList MindCardsModel::timelineRows() const
{
    QVariantList rows;
    // Taken once, so the ages of all rows are measured from the same moment.
    const auto now = time::Clock::now();
    const QLocale locale;
    // Some locales' short time carries the seconds; the sheet shows hours and minutes.
    const auto hoursAndMinutes = locale.timeFormat(QLocale::ShortFormat).remove(QStringLiteral(":ss"));
    for (const auto& entry : m_timeline.recentEntries()) {
        QStringList entities;
        for (const auto& name : entry.entities)
            entities.append(asQString(name));
        // Qt takes milliseconds since the epoch here and gives local time, so date and time follow
        // the machine's time zone.
        const auto written = QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(entry.timestamp.time_since_epoch()).count());
        // "text" is the row's preview, cut to 80 UTF-16 units without an ellipsis, and "content"
        // holds the full entry. An entry of 200 units thus gives a preview of 80, and one of 50
        // gives the same text twice.
        rows.append(QVariantMap { { "age", asQString(agoText(entry.timestamp, now)) }, { "text", asQString(entry.content).left(kRowCharacters) },
            { "content", asQString(entry.content) }, { "category", asQString(entry.category) }, { "entities", entities },
            { "date", locale.toString(written.date(), QLocale::ShortFormat) }, { "time", locale.toString(written.time(), hoursAndMinutes) },
            { "id", static_cast<qlonglong>(entry.id) } });
    }
    return rows;
}

} // namespace kiv::mind
