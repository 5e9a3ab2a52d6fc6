#pragma once

#include "KivMindCore/ToolsCardClient.h"

#include <QAbstractListModel>
#include <QSet>
#include <QStringList>

#include <vector>

namespace kiv::mind {

// The tools card's families as the view lists them: title, count, whether
// open, and the chips (names) of the tools in it.
class ToolGroupsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { PrefixRole = Qt::UserRole + 1, TitleRole, CountRole, OpenRole, ChipsRole, DescriptionsRole };

    explicit ToolGroupsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(m_groups.size()); }

    // The families of `tools` matching `query`; a query opens every family.
    void show(const std::vector<ToolEntry>& tools, const QString& query);
    Q_INVOKABLE void toggle(const QString& prefix);

Q_SIGNALS:
    void countChanged();

private:
    std::vector<ToolGroup> m_groups;
    QSet<QString> m_open;
    bool m_querying { false };
};

} // namespace kiv::mind
