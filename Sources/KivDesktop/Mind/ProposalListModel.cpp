/*
 * Mirrors an actions client's proposals as a Qt list, turning each difference into the smallest
 * row change it can. The owner calls follow() after the client changes; between calls the views
 * read copies held in m_rows, not the client. Every change to the rows sits between the matching
 * begin and end calls, which attached views need to stay in step.
 */
#include "KivMind/ProposalListModel.h"

namespace kiv::mind {

ProposalListModel::ProposalListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int ProposalListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant ProposalListModel::data(const QModelIndex& index, int role) const
{
    // The upper bound guards against an index made before rows were removed.
    if (!index.isValid() || index.row() >= count())
        return {};
    const auto& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case IdRole:
        return QString::fromStdString(row.proposal.id);
    case TextRole:
        // Cut after the conversion, so the limit counts UTF-16 units and not UTF-8 bytes. The row
        // keeps the full text.
        return QString::fromStdString(row.proposal.text).left(kShownCharacters);
    case SourceRole:
        return sourceLabel(row.proposal.source);
    case ImportanceRole:
        return row.proposal.importance;
    case AcceptingRole:
        return row.accepting;
    case CardSourceRole:
        return cardSourceLabel(row.proposal.source);
    default:
        return {};
    }
}

QHash<int, QByteArray> ProposalListModel::roleNames() const
{
    return { { IdRole, "proposalID" }, { TextRole, "text" }, { SourceRole, "sourceLabel" }, { ImportanceRole, "importance" },
        { AcceptingRole, "accepting" }, { CardSourceRole, "cardSourceLabel" } };
}

// Works in four steps: remove, check, append, then update the flags. From rows a, b, c and a
// client list a, c, only b is removed; a list d, e removes all three and appends two.
void ProposalListModel::follow(const ZuZActionsClient& client)
{
    const auto& proposals = client.proposals();
    const auto before = count();
    // Rows no longer listed go, from the end so the indices stay true.
    for (auto row = static_cast<int>(m_rows.size()) - 1; row >= 0; --row) {
        const auto& id = m_rows[static_cast<std::size_t>(row)].proposal.id;
        if (std::ranges::find(proposals, id, &DreamProposal::id) == proposals.end()) {
            beginRemoveRows({}, row, row);
            m_rows.erase(m_rows.begin() + row);
            endRemoveRows();
        }
    }
    // The client only ever drops proposals or lists a new dream's, so what
    // remains is a prefix of its list in order, or nothing.
    if (m_rows.size() > proposals.size() || !std::equal(m_rows.begin(), m_rows.end(), proposals.begin(), [](const Row& row, const DreamProposal& p) {
            // Compares whole proposals, not just ids, so an edited text or a changed order also
            // leads to the reset. The size test before it keeps std::equal, which has no end for
            // the second list, within bounds.
            return row.proposal == p;
        })) {
        beginResetModel();
        m_rows.clear();
        endResetModel();
    }
    if (m_rows.size() < proposals.size()) {
        const auto first = static_cast<int>(m_rows.size());
        // The last index is inclusive: with 2 rows and 5 proposals the new rows are 2 to 4.
        beginInsertRows({}, first, static_cast<int>(proposals.size()) - 1);
        // New rows start as not accepting; the loop below sets the flag from the client.
        for (auto i = m_rows.size(); i < proposals.size(); ++i)
            m_rows.push_back({ proposals[i], false });
        endInsertRows();
    }
    // Here rows and proposals match one to one. Only rows whose flag differs are announced, and
    // only for that role, so the other roles are not read again.
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        bool accepting = client.isAccepting(m_rows[i].proposal.id);
        if (accepting != m_rows[i].accepting) {
            m_rows[i].accepting = accepting;
            auto at = index(static_cast<int>(i));
            Q_EMIT dataChanged(at, at, { AcceptingRole });
        }
    }
    // Compares the net count, so a list replaced by another of equal length emits nothing here.
    if (count() != before)
        Q_EMIT countChanged();
}

// "goal_synthesis" becomes "Goal Synthesis", while a hyphen stays: "goal-synthesis" becomes
// "Goal-synthesis". Doubled underscores give empty words, which have no first letter to raise and
// are skipped.
QString ProposalListModel::sourceLabel(const std::string& source)
{
    auto words = QString::fromStdString(source).replace('_', ' ').split(' ');
    for (auto& word : words)
        if (!word.isEmpty())
            word[0] = word[0].toUpper();
    return words.join(' ');
}

// Matches the hyphenated names exactly; another source is shown unchanged.
QString ProposalListModel::cardSourceLabel(const std::string& source)
{
    if (source == "goal-synthesis")
        return QStringLiteral("goal hypothesis");
    if (source == "predictive-staging")
        return QStringLiteral("predictive staging");
    return QString::fromStdString(source);
}

} // namespace kiv::mind
