/*
 * Shows the memory figures and the stored chats' summary, and exports or clears the chats away
 * from the main thread. Reads and changes go through onWorker, which binds the jobs on the calling
 * thread, runs one on the worker and brings the outcome back through the main queue. Export and
 * clear share m_busy, so one excludes the other until finish() releases it; refresh() takes no
 * part in that.
 */
#include "KivSettings/IntelligenceSectionModel.h"

#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivSettings/SectionWorker.h"

#include <QFileDialog>
#include <QWindow>

namespace kiv::settings {

namespace {

// Stored chats are the user's alone.
constexpr mode_t kExportMode = 0600;

// A string_view need not end in a zero, so the length goes along.
QString qText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

IntelligenceSectionModel::IntelligenceSectionModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    refresh();
    // followHistory may be empty; the figures then change only through other refresh() calls.
    if (m_services.followHistory)
        m_historyChanges = m_services.followHistory([alive = m_alive, self = this] {
            if (*alive)
                self->refresh();
        });
}

IntelligenceSectionModel::~IntelligenceSectionModel()
{
    *m_alive = false;
    // Results still on their way find the flag false and are dropped before they touch self;
    // ending the subscription stops further notices.
    m_historyChanges.reset();
}

QString IntelligenceSectionModel::clearTitle() const
{
    return qText(intelligence::kClearTitle);
}

QString IntelligenceSectionModel::clearMessage() const
{
    return QString::fromStdString(intelligence::clearMessage(m_olderBackupsKept));
}

template <typename Result>
void IntelligenceSectionModel::onWorker(std::function<Result(const Jobs&)> job, std::function<void(IntelligenceSectionModel&, Result)> done)
{
    // jobs() is called here, in the capture list, so the binding happens on the calling thread and
    // not on the worker. The job is handed only those jobs and not the model, which may be
    // destroyed meanwhile.
    m_services.worker.run([&queue = m_services.mainQueue, alive = m_alive, self = this, jobs = m_services.jobs(), job = std::move(job),
                              done = std::move(done)] {
        auto result = std::make_shared<Result>(job(jobs));
        queue.post([alive, self, result, done] {
            if (*alive)
                done(*self, std::move(*result));
        });
    });
}

IntelligenceSectionModel::Reading IntelligenceSectionModel::read(const Jobs& jobs)
{
    // A job that is not set yields an empty object, an error or false, so show() handles a missing
    // store like a failed read.
    return { jobs.memoryStats ? jobs.memoryStats() : json::Value::object(),
        jobs.history ? jobs.history() : std::unexpected(Error { "no conversation store is set up" }),
        jobs.olderBackupsKept && jobs.olderBackupsKept() };
}

void IntelligenceSectionModel::refresh()
{
    onWorker<Reading>(&IntelligenceSectionModel::read, [](IntelligenceSectionModel& self, Reading reading) { self.show(reading); });
}

void IntelligenceSectionModel::show(const Reading& reading)
{
    auto tiles = intelligence::memoryTiles(reading.stats);
    if (!(tiles == m_tiles)) {
        m_tiles = tiles;
        Q_EMIT statsChanged();
    }
    if (!reading.history)
        base::KIVLog::warn("could not read the stored conversations: " + reading.history.error().message, "Settings");
    // On failure the summary is cleared and the size reads "unavailable", so figures from an
    // earlier read do not linger.
    m_summary = reading.history ? QString::fromStdString(intelligence::summaryLine(*reading.history)) : QString();
    m_storageSize = reading.history ? QString::fromStdString(reading.history->size) : QStringLiteral("unavailable");
    m_olderBackupsKept = reading.olderBackupsKept;
    Q_EMIT historyChanged();
}

void IntelligenceSectionModel::chooseExportFile(QWindow* over)
{
    if (m_busy)
        return;
    // Qt's own widget dialog: the Quick one of this Qt hands back no file
    // for a name typed in save mode.
    if (!m_saveDialog) {
        m_saveDialog = std::make_unique<QFileDialog>(nullptr, QStringLiteral("Export conversations"));
        m_saveDialog->setObjectName(QStringLiteral("kiv.settings.intelligence.saveDialog"));
        m_saveDialog->setAcceptMode(QFileDialog::AcceptSave);
        m_saveDialog->setFileMode(QFileDialog::AnyFile);
        m_saveDialog->setNameFilter(QStringLiteral("JSON files (*.json)"));
        // A name typed without an ending gets one: "chats" becomes "chats.json".
        m_saveDialog->setDefaultSuffix(QStringLiteral("json"));
        QObject::connect(m_saveDialog.get(), &QFileDialog::fileSelected, this, [this](const QString& file) { exportTo(QUrl::fromLocalFile(file)); });
    }
    // A modal window of the window that asked, so the windows lying over
    // that one stand aside while it is open.
    m_saveDialog->winId();
    // windowHandle() is null until winId() has created the native window, hence the call before
    // it.
    if (auto* handle = m_saveDialog->windowHandle())
        handle->setTransientParent(over);
    m_saveDialog->open();
}

void IntelligenceSectionModel::exportTo(const QUrl& file)
{
    // Tested again although chooseExportFile did, since a clear may have begun while the dialog
    // was open.
    if (m_busy)
        return;
    if (!file.isLocalFile()) {
        finish(file.isEmpty() ? QStringLiteral("Could not export conversations: no file was chosen.")
                              : QStringLiteral("Could not export conversations: %1 is not a file on this computer.").arg(file.toDisplayString()));
        return;
    }
    m_busy = true;
    Q_EMIT statusChanged();
    // An empty string stands for success, and finish() stores it as the status; otherwise the text
    // says what failed.
    onWorker<QString>(
        [path = file.toLocalFile().toStdString()](const Jobs& jobs) -> QString {
            if (!jobs.exportText)
                return QStringLiteral("Could not export conversations: no conversation store is set up.");
            auto text = jobs.exportText();
            if (!text)
                return QStringLiteral("Could not export conversations: ") + QString::fromStdString(text.error().message);
            if (auto written = base::writeFileAtomically(path, *text, kExportMode); !written)
                return QStringLiteral("Could not export conversations: ") + QString::fromStdString(written.error().message);
            return {};
        },
        [](IntelligenceSectionModel& self, QString status) { self.finish(status); });
}

void IntelligenceSectionModel::clearAll()
{
    if (m_busy)
        return;
    m_busy = true;
    Q_EMIT statusChanged();
    onWorker<QString>(
        [](const Jobs& jobs) -> QString {
            auto cleared = jobs.clearHistory ? jobs.clearHistory() : std::unexpected(Error { "no conversation store is set up." });
            if (cleared)
                return {};
            base::KIVLog::warn("could not clear the stored conversations: " + cleared.error().message, "Settings");
            return qText(std::string(intelligence::kClearFailed) + cleared.error().message);
        },
        [](IntelligenceSectionModel& self, QString status) {
            // The callback is told only of a success. The refresh below follows a failure as well,
            // so the summary shows what is actually left.
            if (status.isEmpty() && self.m_services.cleared)
                self.m_services.cleared();
            self.finish(status);
            self.refresh();
        });
}

void IntelligenceSectionModel::finish(const QString& status)
{
    // Until this runs the previous status stays in place beside busy; both then change under one
    // signal.
    m_busy = false;
    m_status = status;
    Q_EMIT statusChanged();
}

} // namespace kiv::settings
