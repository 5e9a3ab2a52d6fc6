#pragma once

#include "KivMindCore/ZuZActionsClient.h"

#include <QAbstractListModel>

#include <vector>

namespace kiv::mind {

// The dream's proposals awaiting a decision, as the rows show them: id, the
// text (at most 2,000 characters on screen; Keep sends the whole), the
// source label (the row's and the stats card's), the importance and whether
// a keep of it runs.
class ProposalListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    static constexpr qsizetype kShownCharacters = 2000;

    enum Role { IdRole = Qt::UserRole + 1, TextRole, SourceRole, ImportanceRole, AcceptingRole, CardSourceRole };

    explicit ProposalListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(m_rows.size()); }

    // Takes the client's list, keeping rows that stay and changing only what moved.
    void follow(const ZuZActionsClient& client);

    // "leap" reads "Leap", "self_check" reads "Self Check".
    static QString sourceLabel(const std::string& source);
    // The memory stats card's own wording: "goal-synthesis" reads "goal
    // hypothesis", "predictive-staging" "predictive staging", the rest as sent.
    static QString cardSourceLabel(const std::string& source);

Q_SIGNALS:
    void countChanged();

private:
    struct Row {
        DreamProposal proposal;
        bool accepting { false };
    };

    std::vector<Row> m_rows;
};

} // namespace kiv::mind
