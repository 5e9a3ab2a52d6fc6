/*
 * Wraps the clients behind the Mind page's cards as Qt properties, converting std strings and
 * counts to Qt types. An invokable call goes down to a client; what the client then holds is read
 * back through the getters, which ask it anew each time. The search text is the one piece of card
 * input kept here. Each card has a single change signal shared by its changing properties, so one
 * emit makes bindings read that whole card again.
 */
#pragma once

#include "KivMind/ProposalListModel.h"
#include "KivMind/ToolGroupsModel.h"
#include "KivMindCore/MemoryStatsCard.h"
#include "KivMindCore/ReZUdaziVuzuva.h"
#include "KivMindCore/TimelineCardClient.h"
#include "KivMindCore/ToolsCardClient.h"

#include <QObject>
#include <QString>
#include <QVariantList>

namespace kiv::mind {

// The Mind page's further cards: the tools card, the insights card over the
// army's counters, the memory stats card with its own passes and
// proposals, and the recent-writes timeline. Each reads when it comes on
// screen; the stats card keeps reading while it shows. Main thread only.
class MindCardsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString toolsSubtitle READ toolsSubtitle NOTIFY toolsChanged)
    Q_PROPERTY(QString toolsQuery READ toolsQuery WRITE setToolsQuery NOTIFY toolsChanged)
    Q_PROPERTY(int toolCount READ toolCount NOTIFY toolsChanged)
    Q_PROPERTY(QObject* toolGroups READ toolGroups CONSTANT)

    Q_PROPERTY(QString insightsHeadline READ insightsHeadline NOTIFY insightsChanged)
    Q_PROPERTY(QString insightsIcon READ insightsIcon NOTIFY insightsChanged)
    Q_PROPERTY(bool insightsIdle READ insightsIdle NOTIFY insightsChanged)
    // Four maps of "label", "value", "tint" and "help".
    Q_PROPERTY(QVariantList insightsRows READ insightsRows NOTIFY insightsChanged)
    Q_PROPERTY(QString insightsSummary READ insightsSummary NOTIFY insightsChanged)

    Q_PROPERTY(QString statsTitle READ statsTitle CONSTANT)
    Q_PROPERTY(QString statsCountText READ statsCountText NOTIFY statsCardChanged)
    Q_PROPERTY(QString statsStatus READ statsStatus NOTIFY statsCardChanged)
    Q_PROPERTY(QString statsMemories READ statsMemories NOTIFY statsCardChanged)
    Q_PROPERTY(QString statsEntities READ statsEntities NOTIFY statsCardChanged)
    Q_PROPERTY(QString statsFacts READ statsFacts NOTIFY statsCardChanged)
    Q_PROPERTY(bool statsReflecting READ statsReflecting NOTIFY statsCardChanged)
    Q_PROPERTY(bool statsDreaming READ statsDreaming NOTIFY statsCardChanged)
    Q_PROPERTY(bool statsHasReport READ statsHasReport NOTIFY statsCardChanged)
    Q_PROPERTY(QVariantList statsReport READ statsReport NOTIFY statsCardChanged)
    Q_PROPERTY(QObject* statsProposals READ statsProposals CONSTANT)

    Q_PROPERTY(QString timelineStatus READ timelineStatus NOTIFY timelineChanged)
    // One map per write: "age", "text" (at most 80 characters), "category",
    // and for its detail sheet "content", "entities", "date" and "time".
    Q_PROPERTY(QVariantList timelineRows READ timelineRows NOTIFY timelineChanged)

public:
    // The gateway comes by value, while the queue and the scheduler are references the caller
    // continues to own.
    MindCardsModel(desktop::InAppGateway gateway, MainQueue& mainQueue, Scheduler& scheduler, QObject* parent = nullptr);

    // Worked out for the current query at each read, so it depends on the search text as well as
    // on the tools held. That is why the query and the subtitle share toolsChanged.
    QString toolsSubtitle() const { return QString::fromStdString(m_tools.subtitle(m_query.toStdString())); }
    QString toolsQuery() const { return m_query; }
    void setToolsQuery(const QString& query);
    // Takes no account of the query: typing in the search field leaves this count as it is.
    int toolCount() const { return static_cast<int>(m_tools.tools().size()); }
    // Points at a member, so the address holds for this object's whole life and the property can
    // be CONSTANT while the rows inside change. This object owns it; a receiver must not delete
    // it.
    QObject* toolGroups() { return &m_groups; }

    QString insightsHeadline() const;
    QString insightsIcon() const;
    bool insightsIdle() const;
    QVariantList insightsRows() const;
    QString insightsSummary() const;

    // Built from pointer and length, so the title needs no terminating null.
    QString statsTitle() const { return QString::fromUtf8(MemoryStatsCard::kTitle.data(), static_cast<qsizetype>(MemoryStatsCard::kTitle.size())); }
    QString statsCountText() const { return QString::fromStdString(m_card.memoryCountText()); }
    QString statsStatus() const { return QString::fromStdString(m_card.statusText()); }
    QString statsMemories() const;
    QString statsEntities() const;
    QString statsFacts() const;
    // The passes here run on the stats card's own actions client. MindPageModel::isReflecting asks
    // the session's client instead, so a pass started on one is not reported by the other's flag.
    bool statsReflecting() const { return m_card.actions().isReflecting(); }
    bool statsDreaming() const { return m_card.actions().isDreaming(); }
    // Tests whether a report is there, not what it holds: a report whose counts are all zero still
    // shows.
    bool statsHasReport() const { return m_card.actions().reflectReport().has_value(); }
    QVariantList statsReport() const;
    QObject* statsProposals() { return &m_cardProposals; }

    QString timelineStatus() const { return QString::fromStdString(m_timeline.status()); }
    QVariantList timelineRows() const;

    Q_INVOKABLE void refreshTools() { m_tools.fetchTools(); }
    // Called by the page too, when the session passes on the assistant's refresh request.
    Q_INVOKABLE void refreshInsights() { m_army.fetchStats(); }
    Q_INVOKABLE void refreshTimeline() { m_timeline.fetchRecentWrites(); }
    // Calls must end with false once the card is gone from the screen; the destructor of
    // MindPageModel makes that last call for a page closed while the card shows.
    Q_INVOKABLE void setStatsShown(bool shown) { m_card.setShown(shown); }
    Q_INVOKABLE void setStatsExpanded(bool expanded) { m_card.setExpanded(expanded); }
    Q_INVOKABLE void statsReflect() { m_card.actions().runReflect(); }
    Q_INVOKABLE void statsDream() { m_card.actions().runDream(); }
    // The id is the one the proposal list gives out under its "proposalID" role.
    Q_INVOKABLE void statsKeep(const QString& id) { m_card.actions().accept(id.toStdString()); }
    Q_INVOKABLE void statsDiscard(const QString& id) { m_card.actions().discard(id.toStdString()); }
    Q_INVOKABLE void statsDismissAll() { m_card.actions().dismissAll(); }
    Q_INVOKABLE void statsDismissReport() { m_card.actions().dismissReport(); }

    // For the page's own reads: the tools card's client and the stats card.
    const ToolsCardClient& tools() const { return m_tools; }
    // Not const, unlike tools(): a caller can drive the card directly, and then works on the same
    // state as the invokables above.
    MemoryStatsCard& statsCard() { return m_card; }

Q_SIGNALS:
    // Covers the query as well as the fetched list, since both feed the subtitle.
    void toolsChanged();
    void insightsChanged();
    void statsCardChanged();
    void timelineChanged();

private:
    // Members are built in this order and destroyed in reverse, so each list model goes before the
    // client declared ahead of it.
    ToolsCardClient m_tools;
    ToolGroupsModel m_groups;
    // Kept as the QString the page typed; converted to UTF-8 when the client is asked.
    QString m_query;
    // The same type as the page's statistics grid but a separate instance, so fetching one does
    // not fill the other. A full refresh has to call both.
    ReZUdaziVuzuva m_army;
    bool m_armyRead { false };
    MemoryStatsCard m_card;
    // Keeps copies of the proposals as its rows, so it shows a change in the card's client only
    // after follow() has run again.
    ProposalListModel m_cardProposals;
    TimelineCardClient m_timeline;
};

} // namespace kiv::mind
