/*
 * Presents the mesh's nodes to views as a flat list with named roles. The list is replaced as a
 * whole by setNodes, and data() works out the shown texts and the hue on each read from the stored
 * node, so nothing derived can go stale.
 */
#include "KivWorld/WorldNodesModel.h"

#include "KivWorldCore/GlobeMaths.h"

namespace kiv::world {

WorldNodesModel::WorldNodesModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// A valid parent is a row, and rows have no children.
int WorldNodesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(m_nodes.size()); }

QVariant WorldNodesModel::data(const QModelIndex& index, int role) const
{
    // This also refuses rows past the end and indexes of another model, which keeps the vector
    // access below in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto& node = m_nodes[static_cast<std::size_t>(index.row())];
    switch (role) {
    case IDRole:
        return QString::fromStdString(node.id);
    case NodeIDRole:
        // The local node reports the ID given to setNodes, while IDRole keeps the one in its
        // entry.
        return QString::fromStdString(node.isLocal ? m_myNodeID : node.id);
    case Qt::DisplayRole:
    case LabelRole:
        return QString::fromStdString(shownLabel(node.label));
    case LatitudeRole:
        return node.latitude;
    case LongitudeRole:
        return node.longitude;
    case IsLocalRole:
        return node.isLocal;
    case IsOnlineRole:
        return node.isOnline;
    case LocationRole:
        return QString::fromStdString(node.isLocal ? localLocationText(node) : locationString(node));
    case TooltipRole:
        return QString::fromStdString(tooltip(node));
    case HueRole:
        return markerHue(node.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> WorldNodesModel::roleNames() const
{
    return { { IDRole, "id" }, { NodeIDRole, "nodeID" }, { LabelRole, "label" }, { LatitudeRole, "latitude" }, { LongitudeRole, "longitude" },
        { IsLocalRole, "isLocal" }, { IsOnlineRole, "isOnline" }, { LocationRole, "location" }, { TooltipRole, "tooltip" },
        { HueRole, "hue" } };
}

void WorldNodesModel::setNodes(std::vector<MeshNode> nodes, std::string myNodeID)
{
    // A reset makes views rebuild their delegates, so equal data must not cause one.
    if (nodes == m_nodes && myNodeID == m_myNodeID)
        return;
    // Taken before the move replaces the list; the signal goes out after the reset, when
    // rowCount() already gives the new number.
    auto countBefore = m_nodes.size();
    beginResetModel();
    m_nodes = std::move(nodes);
    m_myNodeID = std::move(myNodeID);
    endResetModel();
    if (m_nodes.size() != countBefore)
        Q_EMIT countChanged();
}

// One row as a map keyed by role name; a row out of range gives an empty map.
QVariantMap WorldNodesModel::get(int row) const
{
    QVariantMap values;
    if (row < 0 || row >= rowCount())
        return values;
    auto names = roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        values.insert(QString::fromLatin1(it.value()), data(index(row), it.key()));
    return values;
}

} // namespace kiv::world
