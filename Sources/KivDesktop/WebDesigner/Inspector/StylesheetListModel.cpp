/*
 * Lists a project's stylesheets as rows and creates new ones. Setting the project id, a store
 * change notice or create() leads to reloadThen(), which lists the files on a worker thread and
 * queues the result back to takeRows() on this object's thread. m_generation numbers the reloads
 * so that an overtaken result cannot replace newer rows. Change notices pass through m_debounce
 * first, so a burst of them costs one listing.
 */
#include "StylesheetListModel.h"

#include "KivBase/Json.h"
#include "KivWebDesigner/Inspector/InspectorRules.h"
#include "KivWebDesigner/WebDesignerStore.h"

#include <QRunnable>

#include <filesystem>

namespace kiv::webdesigner::views {

StylesheetListModel::StylesheetListModel(WebDesignerStore& store, notify::NotificationCenter& center, QObject* parent)
    : PlainRowModel(parent)
    , m_store(store)
{
    // With a single thread the listings run one after another, in the order they were requested.
    m_pool.setMaxThreadCount(1);
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kStoreChangeDebounce);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        // The flag is cleared before reloading, so a notice that comes in during the listing is
        // counted as new and brings another reload.
        if (std::exchange(m_pendingNotice, false))
            reload();
    });
    m_observer = center.addObserver(std::string(WebDesignerStore::didChangeNotification),
        [this](const notify::Notification& notice) { noticed(notice); });
}

StylesheetListModel::~StylesheetListModel()
{
    // The order matters: the observer goes first so no further notice arrives, then the running
    // work is waited for, because it uses both this object and m_store.
    m_observer.reset();
    m_pool.waitForDone();
}

QVariant StylesheetListModel::data(const QModelIndex& index, int role) const
{
    const auto* row = rowAt(index);
    if (!row || role != PathRole)
        return {};
    return QString::fromStdString(row->path);
}

QHash<int, QByteArray> StylesheetListModel::roleNames() const
{
    return { { PathRole, "path" } };
}

void StylesheetListModel::setProjectIDText(const QString& id)
{
    std::optional<std::string> next = id.isEmpty() ? std::nullopt : std::optional(id.toStdString());
    if (next == m_projectID)
        return;
    m_projectID = std::move(next);
    // The message belonged to the project shown before.
    setMessage({});
    Q_EMIT projectIDChanged();
    reload();
}

void StylesheetListModel::noticed(const notify::Notification& notice)
{
    if (!m_projectID)
        return;
    // A notice that names no project might concern this one, so it counts; only one naming a
    // different project is ignored.
    const auto* named = notice.userInfo.is_object() ? json::findString(notice.userInfo, "projectID") : nullptr;
    if (named && *named != *m_projectID)
        return;
    m_pendingNotice = true;
    m_debounce.start();
}

void StylesheetListModel::reload()
{
    reloadThen(std::nullopt);
}

void StylesheetListModel::reloadThen(std::optional<QString> select)
{
    // Raised even when there is no project, so a listing still running for the previous one is out
    // of date when it returns.
    const auto generation = ++m_generation;
    if (!m_projectID) {
        takeRows(generation, {}, std::move(select));
        return;
    }
    // The id is copied into the work, since m_projectID may change on the object's own thread
    // while the files are being listed.
    m_pool.start(QRunnable::create([this, generation, id = *m_projectID, select = std::move(select)] {
        auto rows = inspector::stylesheets(m_store.listFiles(id));
        QMetaObject::invokeMethod(this, [this, generation, rows = std::move(rows), select] { takeRows(generation, rows, select); }, Qt::QueuedConnection);
    }));
}

// If create() starts reload 5 and a notice starts 6 before 5 is delivered, the rows of 5 are
// dropped but its path is still selected.
void StylesheetListModel::takeRows(std::uint64_t generation, std::vector<WebProjectFile> rows, std::optional<QString> select)
{
    // A later reload has the newer answer; only the selection still goes through.
    if (generation == m_generation) {
        resetRows(std::move(rows));
        Q_EMIT reloaded();
    }
    if (select)
        Q_EMIT selectPath(*select);
}

bool StylesheetListModel::canCreate(const QString& typed) const
{
    // Tests only for blank text; create() may still refuse a name that passes here, with the
    // reason in the message.
    return !QString(typed).trimmed().isEmpty();
}

void StylesheetListModel::create(const QString& typed)
{
    if (!m_projectID)
        return;
    auto path = inspector::newStylesheetPath(typed.toStdString());
    if (!path) {
        setMessage(QString::fromStdString(path.error().message));
        return;
    }
    const auto qpath = QString::fromStdString(*path);
    std::error_code error;
    // An existing file is selected rather than overwritten. If the check itself fails, exists()
    // returns false and the code goes on to the write.
    if (std::filesystem::exists(std::filesystem::path(m_store.projectDir(*m_projectID)) / *path, error)) {
        setMessage(QString::fromUtf8(kExistsMessage.data(), static_cast<qsizetype>(kExistsMessage.size())));
        Q_EMIT selectPath(qpath);
        return;
    }
    setMessage({});
    if (auto written = m_store.writeFile(*m_projectID, *path, inspector::newStylesheetContent(*path)); !written)
        setMessage(QStringLiteral("Couldn't write ") + qpath + QStringLiteral(": ") + QString::fromStdString(written.error().message) + QStringLiteral("."));
    // The selection travels with the reload so that rows listing the new file can arrive before
    // selectPath is emitted.
    reloadThen(qpath);
}

void StylesheetListModel::setMessage(QString message)
{
    if (message == m_message)
        return;
    m_message = std::move(message);
    Q_EMIT messageChanged();
}

} // namespace kiv::webdesigner::views
