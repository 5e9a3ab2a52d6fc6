/*
 * Serves the project list and the tab strip to the views as two flat Qt list models whose rows
 * answer by named role. Both are filled by whole replacement inside a model reset, so attached
 * views drop what they held and read again. The tab model stores no names or draft flags: it looks
 * each tab's project up in the project model at the moment of reading. A changed project name
 * therefore shows in the strip once the tab model is replaced too.
 */
#include "WebDesignerLists.h"

#include <QDateTime>

#include <algorithm>

namespace kiv::webdesigner::views {

int ProjectListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent stands for a row, and rows have no children here, so only the root has a
    // count.
    return parent.isValid() ? 0 : static_cast<int>(m_projects.size());
}

QVariant ProjectListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto& project = m_projects[static_cast<std::size_t>(index.row())];
    switch (role) {
    case ProjectIDRole:
        return QString::fromStdString(project.id);
    case NameRole:
        return QString::fromStdString(project.name);
    case IsDraftRole:
        return project.meta.isDraft;
    case ModifiedAtRole:
        // Cut down to whole milliseconds since the epoch, the unit QDateTime takes.
        return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(project.modifiedAt.time_since_epoch()).count());
    default:
        return {};
    }
}

QHash<int, QByteArray> ProjectListModel::roleNames() const
{
    return { { ProjectIDRole, "projectID" }, { NameRole, "name" }, { IsDraftRole, "isDraft" }, { ModifiedAtRole, "modifiedAt" } };
}

void ProjectListModel::replace(std::vector<WebProject> projects)
{
    beginResetModel();
    m_projects = std::move(projects);
    endResetModel();
}

const WebProject* ProjectListModel::find(std::string_view id) const
{
    // Compares ids one by one. The pointer leads into m_projects, so it holds only until the next
    // replace.
    auto found = std::ranges::find(m_projects, id, &WebProject::id);
    return found == m_projects.end() ? nullptr : &*found;
}

TabListModel::TabListModel(const ProjectListModel& projects, QObject* parent)
    : QAbstractListModel(parent)
    , m_projects(projects)
{
}

int TabListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_tabs.size());
}

QVariant TabListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto& tab = m_tabs[static_cast<std::size_t>(index.row())];
    // Null while the tab's project is not in the loaded list; the roles below each allow for that.
    const auto* project = m_projects.find(tab.projectID);
    switch (role) {
    case ProjectIDRole:
        return QString::fromStdString(tab.projectID);
    case TitleRole:
        return QString::fromStdString(project ? project->name : tab.projectID);
    case IsDraftRole:
        return project && project->meta.isDraft;
    case ActiveRole:
        return tab.projectID == m_activeID;
    default:
        return {};
    }
}

QHash<int, QByteArray> TabListModel::roleNames() const
{
    return { { ProjectIDRole, "projectID" }, { TitleRole, "title" }, { IsDraftRole, "isDraft" }, { ActiveRole, "active" } };
}

void TabListModel::replace(std::vector<OpenTab> tabs, std::string activeID)
{
    beginResetModel();
    m_tabs = std::move(tabs);
    m_activeID = std::move(activeID);
    endResetModel();
}

} // namespace kiv::webdesigner::views
