#pragma once

#include "KivMemoryEditorCore/EditorRecords.h"

#include <QAbstractListModel>

#include <vector>

namespace kiv::wiki {

// Memory nodes as a list the views bind to: the Wiki's cards and the rows of
// "What Kiv Knows": a copy of its source's nodes, replaced as a whole.
class NodeListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        NodeIDRole = Qt::UserRole + 1,
        ContentRole,
        PreviewRole,
        BodyRole,
        CardTagsRole,
        TagsRole,
        StreamsRole,
        SourceAgentRole,
        AgeRole,
        CreatedRole,
        ScoreTextRole,
        HasScoreRole,
        TintRole,
        CanForgetRole,
    };

    explicit NodeListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<memoryeditor::ZuZNode>& nodes() const { return m_nodes; }
    void replace(std::vector<memoryeditor::ZuZNode> nodes);

private:
    std::vector<memoryeditor::ZuZNode> m_nodes;
};

} // namespace kiv::wiki
