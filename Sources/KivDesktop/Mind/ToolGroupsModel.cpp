/*
 * Turns a flat list of tools and a query into the grouped rows a view lists. show() rebuilds the
 * rows inside a model reset, toggle() flips one family in the open set, and data() answers from
 * both when the view asks.
 */
#include "KivMind/ToolGroupsModel.h"

namespace kiv::mind {

ToolGroupsModel::ToolGroupsModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int ToolGroupsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ToolGroupsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const auto& group = m_groups[static_cast<std::size_t>(index.row())];
    const auto prefix = QString::fromStdString(group.prefix);
    switch (role) {
    case PrefixRole:
        return prefix;
    case TitleRole:
        return QString::fromStdString(group.displayName);
    case CountRole:
        return static_cast<int>(group.tools.size());
    case OpenRole:
        // A query makes every family read as open without touching m_open, so an emptied query
        // brings back the families opened by hand.
        return m_querying || m_open.contains(prefix);
    case ChipsRole: {
        QStringList names;
        for (const auto& tool : group.tools)
            names.append(QString::fromStdString(tool.displayName));
        return names;
    }
    case DescriptionsRole: {
        QStringList descriptions;
        for (const auto& tool : group.tools)
            descriptions.append(QString::fromStdString(tool.description).left(static_cast<qsizetype>(ToolsCardClient::kShownDescriptionCharacters)));
        return descriptions;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> ToolGroupsModel::roleNames() const
{
    return { { PrefixRole, "prefix" }, { TitleRole, "title" }, { CountRole, "toolCount" }, { OpenRole, "open" }, { ChipsRole, "chips" },
        { DescriptionsRole, "descriptions" } };
}

void ToolGroupsModel::show(const std::vector<ToolEntry>& tools, const QString& query)
{
    // Taken before the reset so that countChanged goes out only for a new number of families: 5
    // families replaced by 5 others send the reset alone.
    const auto before = count();
    beginResetModel();
    m_groups = ToolsCardClient::grouped(ToolsCardClient::filtered(tools, query.toStdString()));
    m_querying = !query.isEmpty();
    endResetModel();
    if (count() != before)
        Q_EMIT countChanged();
}

void ToolGroupsModel::toggle(const QString& prefix)
{
    // remove() answers false when the prefix was not in the set, so one call both tests and
    // closes. Keeping prefixes rather than rows lets an open family stay open through show().
    if (!m_open.remove(prefix))
        m_open.insert(prefix);
    for (int row = 0; row < count(); ++row)
        if (QString::fromStdString(m_groups[static_cast<std::size_t>(row)].prefix) == prefix)
            Q_EMIT dataChanged(index(row), index(row), { OpenRole });
}

} // namespace kiv::mind
