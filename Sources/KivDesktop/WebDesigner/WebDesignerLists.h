#pragma once

#include "KivWebDesigner/WebProject.h"

#include "ProjectTabs.h"

#include <QAbstractListModel>

#include <vector>

namespace kiv::webdesigner::views {

// The loaded projects, newest first, as the views list them.
class ProjectListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { ProjectIDRole = Qt::UserRole + 1, NameRole, IsDraftRole, ModifiedAtRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<WebProject>& projects() const { return m_projects; }
    void replace(std::vector<WebProject> projects);
    const WebProject* find(std::string_view id) const;

private:
    std::vector<WebProject> m_projects;
};

// The tab strip: each tab's project name (its id while it is not loaded),
// its draft flag and whether it is the active one.
class TabListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { ProjectIDRole = Qt::UserRole + 1, TitleRole, IsDraftRole, ActiveRole };

    explicit TabListModel(const ProjectListModel& projects, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void replace(std::vector<OpenTab> tabs, std::string activeID);

private:
    const ProjectListModel& m_projects;
    std::vector<OpenTab> m_tabs;
    std::string m_activeID;
};

} // namespace kiv::webdesigner::views
