#pragma once

#include "KivWorldCore/MeshNode.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kiv::world {

// The globe's nodes as a list, the local node first: what the markers, the
// tooltips and the panel read.
class WorldNodesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The World view's model makes it.")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        IDRole = Qt::UserRole + 1,
        // The mesh id: a peer's own, this node's for the local row.
        NodeIDRole,
        LabelRole,
        LatitudeRole,
        LongitudeRole,
        IsLocalRole,
        IsOnlineRole,
        LocationRole,
        TooltipRole,
        HueRole,
    };

    explicit WorldNodesModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the rows when anything differs; nothing happens otherwise.
    void setNodes(std::vector<MeshNode> nodes, std::string myNodeID);
    const std::vector<MeshNode>& nodes() const { return m_nodes; }
    Q_INVOKABLE QVariantMap get(int row) const;

Q_SIGNALS:
    void countChanged();

private:
    std::vector<MeshNode> m_nodes;
    std::string m_myNodeID;
};

} // namespace kiv::world
