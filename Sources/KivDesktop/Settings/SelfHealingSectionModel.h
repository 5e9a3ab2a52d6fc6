#pragma once

#include "KivAutonomy/Research/ResearchProposal.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivSQLite/StoreRegistry.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace kiv::autonomy::research {
class ResearchProposalStore;
}

namespace kiv::settings {

class SectionWorker;

// The Self-Healing section's state, made each time its body is built: the
// latest research cycle's proposals, highest confidence first, and the
// pending ones over every cycle, read off the main thread from the program's
// one proposal store when the section is shown and when Refresh is pressed.
class SelfHealingSectionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY proposalsChanged)
    // {id, icon, color, heading, hypothesis, change, evidence, skills,
    // zuzKeys, badge, badgeColor, confidence, confidenceColor} per proposal.
    Q_PROPERTY(QVariantList proposals READ proposals NOTIFY proposalsChanged)
    // "Refreshed <age> ago", or "" before the first refresh ends.
    Q_PROPERTY(QString refreshedLabel READ refreshedLabel NOTIFY refreshedLabelChanged)
    // research.db's file, cause and fix while it cannot be read; the counts
    // and the proposals stand empty and this line is shown in their place.
    Q_PROPERTY(QString storeLine READ storeLine NOTIFY proposalsChanged)
    Q_PROPERTY(QString skillColor READ skillColor CONSTANT)
    Q_PROPERTY(QString zuzKeyColor READ zuzKeyColor CONSTANT)

public:
    struct Services {
        MainQueue& mainQueue;
        Scheduler& scheduler;
        SectionWorker& worker;
        // Opened on the worker by the first refresh, and kept open.
        autonomy::research::ResearchProposalStore& store;
        // Where research.db's state is read, as health reads it.
        const sqlite::StoreRegistry& stores;
    };

    explicit SelfHealingSectionModel(Services services, QObject* parent = nullptr);
    ~SelfHealingSectionModel() override;

    bool shown() const { return m_shown; }
    void setShown(bool shown);
    bool loading() const { return m_loading; }
    int pendingCount() const { return m_pendingCount; }
    QVariantList proposals() const;
    QString refreshedLabel() const { return m_refreshedLabel; }
    QString storeLine() const { return m_storeLine; }
    QString skillColor() const;
    QString zuzKeyColor() const;

    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void shownChanged();
    void loadingChanged();
    void proposalsChanged();
    void refreshedLabelChanged();

private:
    struct Proposals {
        std::vector<autonomy::research::ResearchProposal> latest;
        int pending { 0 };
    };
    void take(sqlite::StoreRead<Proposals> read);
    void setLoading(bool loading);
    void relabel();
    void scheduleRelabel();

    Services m_services;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    bool m_shown { false };
    bool m_loading { false };
    std::vector<autonomy::research::ResearchProposal> m_proposals;
    int m_pendingCount { 0 };
    QString m_storeLine;
    std::optional<Clock::TimePoint> m_refreshedAt;
    QString m_refreshedLabel;
    ScheduledCall m_relabel;
};

} // namespace kiv::settings
