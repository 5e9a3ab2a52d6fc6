#pragma once

#include "KivBase/Error.h"
#include "KivBase/Json.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Subscription.h"
#include "KivSettingsCore/IntelligenceFigures.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

class QFileDialog;
class QWindow;

namespace kiv::settings {

class SectionWorker;

// The Intelligence section's state, made each time its body is built: the
// memory's tiles and the stored chats' summary, read on the worker, and the
// chats' export and clearing, run there too. The memory switch itself is the
// configuration's.
class IntelligenceSectionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 scrolls READ scrolls NOTIFY statsChanged)
    Q_PROPERTY(qint64 categories READ categories NOTIFY statsChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY historyChanged)
    Q_PROPERTY(QString storageSize READ storageSize NOTIFY historyChanged)
    Q_PROPERTY(QString clearTitle READ clearTitle CONSTANT)
    Q_PROPERTY(QString clearMessage READ clearMessage NOTIFY historyChanged)
    // What the last export or clear reported; "" once it worked.
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    // An export or clear is under way.
    Q_PROPERTY(bool busy READ busy NOTIFY statusChanged)

public:
    // What the section reads and changes, each run on the worker.
    struct Jobs {
        std::function<json::Value()> memoryStats;
        std::function<Expected<intelligence::HistorySummary>()> history;
        std::function<Expected<std::string>()> exportText;
        std::function<Expected<void>()> clearHistory;
        std::function<bool()> olderBackupsKept;
    };

    struct Services {
        MainQueue& mainQueue;
        SectionWorker& worker;
        // Bound on the main thread to the stores the running brain holds.
        std::function<Jobs()> jobs;
        // Told on the main thread once a clear has deleted them all.
        std::function<void()> cleared;
        // Calls its argument on the main thread each time a turn is stored,
        // until the subscription it answers ends.
        std::function<Subscription(std::function<void()>)> followHistory;
    };

    explicit IntelligenceSectionModel(Services services, QObject* parent = nullptr);
    ~IntelligenceSectionModel() override;

    qint64 scrolls() const { return m_tiles.scrolls; }
    qint64 categories() const { return m_tiles.categories; }
    QString summary() const { return m_summary; }
    QString storageSize() const { return m_storageSize; }
    QString clearTitle() const;
    QString clearMessage() const;
    QString status() const { return m_status; }
    bool busy() const { return m_busy; }

    // Reads the tiles and the summary again.
    Q_INVOKABLE void refresh();
    // The save dialog "Export conversations" over the window `over`, whose
    // chosen file, new or old, the export writes.
    Q_INVOKABLE void chooseExportFile(QWindow* over);
    // Writes every conversation with its turns as JSON to `file`, replacing
    // it whole; what stops it is the status.
    Q_INVOKABLE void exportTo(const QUrl& file);
    Q_INVOKABLE void clearAll();

Q_SIGNALS:
    void statsChanged();
    void historyChanged();
    void statusChanged();

private:
    struct Reading {
        json::Value stats;
        Expected<intelligence::HistorySummary> history;
        bool olderBackupsKept { false };
    };
    static Reading read(const Jobs& jobs);
    void show(const Reading& reading);
    void finish(const QString& status);
    // Runs `job` on the worker with freshly bound jobs, then `done` with its
    // outcome on the main thread while this model lives.
    template <typename Result>
    void onWorker(std::function<Result(const Jobs&)> job, std::function<void(IntelligenceSectionModel&, Result)> done);

    Services m_services;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    intelligence::MemoryTiles m_tiles;
    QString m_summary;
    QString m_storageSize { QStringLiteral("calculating...") };
    bool m_olderBackupsKept { false };
    QString m_status;
    bool m_busy { false };
    Subscription m_historyChanges;
    std::unique_ptr<QFileDialog> m_saveDialog;
};

} // namespace kiv::settings
