/*
 * Presents one project's files as the visible rows of a tree, and passes selecting, creating,
 * deleting and revealing on to the window and its store. reload fetches the listing from the
 * store, while rebuild turns the kept listing and the set of open folders into rows, so opening a
 * folder needs no store read. Store notices go through a timer before they cause a reload. The
 * selected file is held by the window, and rows compare themselves with it when asked.
 */
#include "ProjectFileTreeModel.h"

#include "WebDesignerWindowModel.h"

#include "KivBase/Json.h"
#include "KivText/Text.h"
#include "KivWebDesigner/WebDesignerStore.h"

namespace kiv::webdesigner::views {

ProjectFileTreeModel::ProjectFileTreeModel(QObject* parent)
    : QAbstractListModel(parent)
{
    // storeChanged restarts this timer, so a burst of notices ends in a single timeout, once the
    // interval has passed without another.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kStoreChangeDebounce);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        // The notice is moved into a local because named points into it. A notice without a
        // projectID string may concern any project and so reloads; one that names a different
        // project does not.
        auto notice = std::exchange(m_lastNotice, std::nullopt);
        const auto* named = notice && notice->userInfo.is_object() ? json::findString(notice->userInfo, "projectID") : nullptr;
        if (!named || *named == m_projectID)
            reload();
    });
}

QObject* ProjectFileTreeModel::window() const
{
    return m_window;
}

void ProjectFileTreeModel::setWindow(QObject* window)
{
    // An object of another type casts to null and is handled like clearing the window.
    auto* model = qobject_cast<WebDesignerWindowModel*>(window);
    if (model == m_window)
        return;
    // The ties to the old window are cut before new ones are made, so its signals and notices no
    // longer reach this model.
    disconnect(m_selection);
    m_window = model;
    m_observer = {};
    if (m_window) {
        m_observer = m_window->setup().center.addObserver(std::string(WebDesignerStore::didChangeNotification),
            [this](const notify::Notification& notice) { storeChanged(notice); });
        // A new selection alters only SelectedRole, so that role alone is announced, for all rows,
        // as both the old and the new one must repaint. With no rows there is no valid index to
        // name.
        m_selection = connect(m_window, &WebDesignerWindowModel::selectionChanged, this, [this] {
            if (!m_rows.empty())
                Q_EMIT dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1), { SelectedRole });
        });
    }
    Q_EMIT windowChanged();
    reload();
}

void ProjectFileTreeModel::setProjectID(const QString& id)
{
    auto next = id.toStdString();
    if (next == m_projectID)
        return;
    // The ID is stored before the signal and the reload, since both the listing and selectedPath
    // read it.
    m_projectID = std::move(next);
    Q_EMIT projectIDChanged();
    reload();
}

void ProjectFileTreeModel::storeChanged(const notify::Notification& notice)
{
    m_lastNotice = notice;
    m_debounce.start();
}

void ProjectFileTreeModel::reload()
{
    if (!m_window)
        return;
    // With no project chosen the store is not asked, and the empty listing clears the rows.
    m_files = m_projectID.empty() ? std::vector<WebProjectFile> {} : m_window->setup().store.listFiles(m_projectID);
    rebuild();
}

void ProjectFileTreeModel::rebuild()
{
    beginResetModel();
    // The rows hold copies of the tree's strings, so the temporary tree may go at the end of this
    // statement. m_expanded is left as it is, which keeps folders open across reloads.
    m_rows = flattenedRows(*buildTree(m_files), m_expanded);
    endResetModel();
    Q_EMIT rowsChanged();
}

// Empty unless the window's selected project is the one listed here; otherwise a common path such
// as index.html would be marked in the wrong project.
std::string ProjectFileTreeModel::selectedPath() const
{
    return m_window && m_window->selectedID() == m_projectID ? m_window->selectedFilePath().value_or("") : std::string();
}

int ProjectFileTreeModel::rowCount(const QModelIndex& parent) const
{
    // The model is flat: nesting shows only through DepthRole, so no row has children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ProjectFileTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size()))
        return {};
    const auto& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case PathRole:
        return QString::fromStdString(row.fullPath);
    case NameRole:
        return QString::fromStdString(row.name);
    case DepthRole:
        return row.depth;
    case DirectoryRole:
        return row.isDirectory;
    case ExpandedRole:
        return row.isDirectory && m_expanded.contains(row.fullPath);
    case IconRole:
        return QString::fromStdString(row.isDirectory ? std::string(m_expanded.contains(row.fullPath) ? "folder.fill" : "folder") : iconName(row.ext));
    case SelectedRole:
        return !row.isDirectory && !row.fullPath.empty() && row.fullPath == selectedPath();
    default:
        return {};
    }
}

QHash<int, QByteArray> ProjectFileTreeModel::roleNames() const
{
    return { { PathRole, "fullPath" }, { NameRole, "name" }, { DepthRole, "depth" }, { DirectoryRole, "isDirectory" },
        { ExpandedRole, "expanded" }, { IconRole, "icon" }, { SelectedRole, "selected" } };
}

void ProjectFileTreeModel::toggle(const QString& folderPath)
{
    const auto path = folderPath.toStdString();
    // erase returns how many entries it removed: 1 means the folder was open and is now closed, 0
    // means it was closed and has to be added.
    if (!m_expanded.erase(path))
        m_expanded.insert(path);
    rebuild();
}

void ProjectFileTreeModel::select(const QString& filePath)
{
    // Ignored while the window is on another project, whose selection this path would otherwise
    // replace.
    if (m_window && m_window->selectedID() == m_projectID)
        m_window->setSelectedFilePathText(filePath);
}

// Returns the text to show the user. It is empty when the file was created, and also when there is
// no window to create it in.
QString ProjectFileTreeModel::createFile(const QString& typedPath)
{
    const auto path = text::trimmedWhitespace(typedPath.toStdString());
    if (!m_window)
        return {};
    if (path.empty())
        return QStringLiteral("Type the new file's path in the project, such as pages/contact.html.");
    auto& store = m_window->setup().store;
    // Asks the store again instead of using m_files, which can lag behind it while the timer is
    // running.
    const auto listed = store.listFiles(m_projectID);
    const auto existing = std::ranges::find_if(listed, [&](const WebProjectFile& file) { return file.path == path; });
    if (existing != listed.end()) {
        // Replacing it would lose what it holds.
        if (!existing->isDirectory)
            select(QString::fromStdString(path));
        return QStringLiteral("A file with that name exists.");
    }
    if (auto written = store.writeFile(m_projectID, path, stubContent(path)); !written)
        return QString::fromStdString("Couldn't create " + path + ": " + written.error().message + ".");
    // The reload comes first, so the rows already reflect the new file when the selection change
    // is announced.
    reload();
    select(QString::fromStdString(path));
    return {};
}

void ProjectFileTreeModel::deleteFile(const QString& filePath)
{
    if (!m_window)
        return;
    const auto path = filePath.toStdString();
    m_window->setup().store.deleteFile(m_projectID, path);
    // Deleting a file that is not selected leaves the selection alone.
    if (selectedPath() == path)
        select({});
    reload();
}

void ProjectFileTreeModel::reveal(const QString& filePath) const
{
    // With projects under /p, project 12 and file css/site.css, the window is given
    // /p/12/css/site.css.
    if (m_window)
        m_window->reveal(m_window->setup().store.projectsDir() + "/" + m_projectID + "/" + filePath.toStdString());
}

} // namespace kiv::webdesigner::views
