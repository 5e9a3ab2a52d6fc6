#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivInAppGateway/InAppGateway.h"
#include "KivMind/MindCardsModel.h"
#include "KivMind/MindSession.h"
#include "KivMind/ProposalListModel.h"
#include "KivMindCore/BrainStatsSnapshot.h"
#include "KivMindCore/InstalledModels.h"
#include "KivMindCore/ReZUdaziVuzuva.h"
#include "KivMindCore/ZuZActionsClient.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kiv::mind {

// What one Mind page is made from.
struct MindPageServices {
    desktop::InAppGateway gateway;
    MainQueue& mainQueue;
    Scheduler& scheduler;
    defaults::UserDefaults settings;
    notify::NotificationCenter& center;
    // The local model server the brain is configured with.
    std::string ollamaBaseURL;
    // Makes another app the active one ("kiv.models"); may be empty.
    std::function<void(const std::string& appID)> openApp;
    // The page's memory editor, which the page then owns; may be null.
    QObject* memoryEditor { nullptr };
    // The app's statistics and passes, which outlive the page.
    MindSession& session;
};

// One Mind page: the hero statistics with the last reflect and dream times,
// the reflect and dream row with its report and proposals, the local models
// card and the statistics grid. A search the assistant asks for reaches the
// page's memory editor as `searchRequested`. The statistics and the passes
// are the app's session's, so a pass goes on when the page goes. Main
// thread only.
class MindPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(qlonglong totalMemories READ totalMemories NOTIFY statsChanged)
    Q_PROPERTY(qlonglong episodes READ episodes NOTIFY statsChanged)
    Q_PROPERTY(qlonglong reflections READ reflections NOTIFY statsChanged)
    Q_PROPERTY(qlonglong facts READ facts NOTIFY statsChanged)
    Q_PROPERTY(qlonglong projects READ projects NOTIFY statsChanged)
    Q_PROPERTY(qlonglong entities READ entities NOTIFY statsChanged)
    Q_PROPERTY(qlonglong creative READ creative NOTIFY statsChanged)
    // The rows under the total, one map each: "label", "key", "value",
    // "category" (what a tap opens) and "opensEntityScrolls".
    Q_PROPERTY(QVariantList heroRows READ heroRows NOTIFY statsChanged)
    Q_PROPERTY(bool healthy READ healthy NOTIFY statsChanged)
    // Why the figures could not be read; empty while they are.
    Q_PROPERTY(QString statsError READ statsError NOTIFY statsChanged)
    Q_PROPERTY(QString healthSummary READ healthSummary NOTIFY statsChanged)
    // A memory file that cannot serve, with its cause and fix; empty while all do.
    Q_PROPERTY(QString storeProblem READ storeProblem NOTIFY statsChanged)
    Q_PROPERTY(QString lastReflectLabel READ lastReflectLabel NOTIFY statsChanged)
    Q_PROPERTY(QString lastDreamLabel READ lastDreamLabel NOTIFY statsChanged)
    Q_PROPERTY(bool heroPolling READ heroPolling NOTIFY statsChanged)
    // The setting "kiv.mind.reduceMotion": the brain then draws at its slowest rate.
    Q_PROPERTY(bool reduceMotion READ reduceMotion CONSTANT)

    Q_PROPERTY(bool isReflecting READ isReflecting NOTIFY actionsChanged)
    Q_PROPERTY(bool isDreaming READ isDreaming NOTIFY actionsChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY actionsChanged)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY actionsChanged)
    Q_PROPERTY(QString reportNarrative READ reportNarrative NOTIFY actionsChanged)
    // Five maps of "value" and "label", in the report's order.
    Q_PROPERTY(QVariantList reportStats READ reportStats NOTIFY actionsChanged)
    Q_PROPERTY(QString reportFooter READ reportFooter NOTIFY actionsChanged)
    // One map per fact: "line", "category", "conflict", "prior", "evidence".
    Q_PROPERTY(QVariantList reportFacts READ reportFacts NOTIFY actionsChanged)
    Q_PROPERTY(QObject* proposals READ proposals CONSTANT)
    // The further cards: tools, insights, memory stats and timeline.
    Q_PROPERTY(QObject* cards READ cards CONSTANT)
    Q_PROPERTY(QObject* memoryEditor READ memoryEditor CONSTANT)

    Q_PROPERTY(QStringList installedModels READ installedModels NOTIFY modelsChanged)
    Q_PROPERTY(QString modelsSubtitle READ modelsSubtitle NOTIFY modelsChanged)

    // The statistics grid's four tiles ("—" until read) and header line.
    Q_PROPERTY(QString addedLast24hText READ addedLast24hText NOTIFY gridChanged)
    Q_PROPERTY(QString searchesText READ searchesText NOTIFY gridChanged)
    Q_PROPERTY(QString pinnedText READ pinnedText NOTIFY gridChanged)
    Q_PROPERTY(QString categoriesText READ categoriesText NOTIFY gridChanged)
    Q_PROPERTY(QString gridHeaderLine READ gridHeaderLine NOTIFY gridChanged)

public:
    static constexpr std::string_view kReduceMotionKey = "kiv.mind.reduceMotion";

    explicit MindPageModel(MindPageServices services, QObject* parent = nullptr);
    ~MindPageModel() override;

    qlonglong totalMemories() const { return snapshot().stats().totalMemories; }
    qlonglong episodes() const { return snapshot().stats().episodes; }
    qlonglong reflections() const { return snapshot().stats().reflections; }
    qlonglong facts() const { return snapshot().stats().facts; }
    qlonglong projects() const { return snapshot().stats().projects; }
    qlonglong entities() const { return snapshot().stats().entityCount; }
    qlonglong creative() const { return snapshot().stats().creativeSessions; }
    QVariantList heroRows() const;
    bool healthy() const { return snapshot().stats().healthy; }
    QString statsError() const { return QString::fromStdString(snapshot().error().value_or("")); }
    QString healthSummary() const { return QString::fromStdString(snapshot().stats().healthSummary); }
    QString storeProblem() const { return QString::fromStdString(snapshot().stats().storeProblem); }
    QString lastReflectLabel() const;
    QString lastDreamLabel() const;
    bool heroPolling() const { return m_heroShown && snapshot().isPolling(); }
    bool reduceMotion() const { return m_services.settings.boolForKey(kReduceMotionKey); }

    bool isReflecting() const { return actions().isReflecting(); }
    bool isDreaming() const { return actions().isDreaming(); }
    QString statusMessage() const;
    bool hasReport() const { return actions().reflectReport().has_value(); }
    QString reportNarrative() const;
    QVariantList reportStats() const;
    QString reportFooter() const;
    QVariantList reportFacts() const;
    QObject* proposals() { return &m_proposals; }
    QObject* cards() { return &m_cards; }
    QObject* memoryEditor() const { return m_services.memoryEditor; }
    MindCardsModel& cardsModel() { return m_cards; }

    QStringList installedModels() const;
    QString modelsSubtitle() const { return QString::fromStdString(m_models.subtitle()); }

    QString addedLast24hText() const;
    QString searchesText() const;
    QString pinnedText() const;
    QString categoriesText() const;
    QString gridHeaderLine() const;

    // The hero block came on screen (polling from now, an immediate fetch)
    // or left it.
    Q_INVOKABLE void setHeroShown(bool shown);
    Q_INVOKABLE void reflect() { actions().runReflect(); }
    Q_INVOKABLE void dream() { actions().runDream(); }
    Q_INVOKABLE void keep(const QString& id) { actions().accept(id.toStdString()); }
    Q_INVOKABLE void discard(const QString& id) { actions().discard(id.toStdString()); }
    Q_INVOKABLE void dismissAll() { actions().dismissAll(); }
    Q_INVOKABLE void dismissReport() { actions().dismissReport(); }
    Q_INVOKABLE void refreshModels() { m_models.refresh(); }
    Q_INVOKABLE void manageModels();
    Q_INVOKABLE void refreshGrid() { m_grid.fetchStats(); }
    // The hero's figures again, after the page changed the memory.
    Q_INVOKABLE void refreshHero() { m_services.session.snapshot().refresh(); }

    // "never", "just now", "5m ago", "2h ago", "3d ago".
    static QString relativeLabel(const std::optional<time::TimePoint>& moment, time::TimePoint now);
    // A count in the page's figures, or "—" when none was read.
    static QString countText(const std::optional<std::int64_t>& count);

Q_SIGNALS:
    void statsChanged();
    void actionsChanged();
    void modelsChanged();
    void gridChanged();
    void searchRequested(const QString& query);

private:
    const BrainStatsSnapshot& snapshot() const { return m_services.session.snapshot(); }
    const ZuZActionsClient& actions() const { return m_services.session.actions(); }
    ZuZActionsClient& actions() { return m_services.session.actions(); }

    MindPageServices m_services;
    InstalledModels m_models;
    ReZUdaziVuzuva m_grid;
    ProposalListModel m_proposals;
    MindCardsModel m_cards;
    bool m_heroShown { false };
};

} // namespace kiv::mind
