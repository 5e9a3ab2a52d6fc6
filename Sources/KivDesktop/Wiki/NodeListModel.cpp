/*
 * Turns the memory nodes it holds into display values, computed whenever a view asks for a role
 * and not cached. Tag, date and tint rules come from the shared memory editor functions; this code
 * converts their results to Qt types and decides what stands for a missing value. New content
 * comes in through replace() alone, as a full model reset.
 */
#include "NodeListModel.h"

#include "KivMemoryEditorCore/EditorTexts.h"
#include "KivMemoryEditorCore/KnowledgeBrowserViewModel.h"
#include "KivMemoryEditorCore/WikiCards.h"

#include <QColor>
#include <QStringList>

#include <fmt/format.h>

namespace kiv::wiki {

namespace {

QString qtText(const std::string& text) { return QString::fromStdString(text); }

// Converts at most the first "most" entries; the default SIZE_MAX takes the whole list.
QStringList qtList(const std::vector<std::string>& list, std::size_t most = SIZE_MAX)
{
    QStringList out;
    for (std::size_t at = 0; at < list.size() && at < most; ++at)
        out << qtText(list[at]);
    return out;
}

} // namespace

NodeListModel::NodeListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// A valid parent is one of the rows, and rows of a flat list have no children.
int NodeListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(m_nodes.size()); }

QVariant NodeListModel::data(const QModelIndex& index, int role) const
{
    using namespace memoryeditor;
    // Past this check the row lies within m_nodes, so the plain subscript below needs no further
    // test.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto& node = m_nodes[static_cast<std::size_t>(index.row())];
    switch (role) {
    case NodeIDRole:
        return qtText(node.id.text());
    case ContentRole:
        return qtText(node.content);
    case PreviewRole:
    case Qt::DisplayRole:
        return qtText(node.contentPreview);
    case BodyRole:
        return qtText(displayBody(node.content));
    case CardTagsRole: {
        QStringList upper;
        for (const auto& tag : qtList(displayTags(node.tags), kCardTags))
            upper << tag.toUpper();
        return upper;
    }
    case TagsRole:
        return qtList(node.tags);
    case StreamsRole:
        return node.searchStreams ? qtList(*node.searchStreams, 3) : QStringList();
    case SourceAgentRole:
        return node.sourceAgent ? qtText(*node.sourceAgent) : QString();
    // Worked out against the clock at each read, so an age on screen moves on only when the view
    // reads the role again.
    case AgeRole:
        return qtText(relativeAge(node.createdAt, time::Clock::now()));
    case CreatedRole:
        return qtText(mediumDate(node.createdAt) + ", " + shortTime(node.createdAt));
    case ScoreTextRole:
        // A score of 0.874 shows as "87%"; without a score the text is empty.
        return node.relevanceScore ? qtText(fmt::format("{:.0f}%", *node.relevanceScore * 100)) : QString();
    case HasScoreRole:
        return node.relevanceScore.has_value();
    case TintRole: {
        auto tint = importanceTint(node.relevanceScore);
        // An invalid QVariant, rather than some default colour, tells the view that there is no
        // tint.
        if (!tint)
            return QVariant();
        return QColor::fromRgbF(static_cast<float>(tint->red), static_cast<float>(tint->green), static_cast<float>(tint->blue),
            static_cast<float>(tint->opacity));
    }
    case CanForgetRole:
        return KnowledgeBrowserViewModel::canForget(node);
    default:
        return {};
    }
}

QHash<int, QByteArray> NodeListModel::roleNames() const
{
    // QML delegates bind to these names as text, so a name changed here must change there too.
    return {
        { NodeIDRole, "nodeID" },
        { ContentRole, "content" },
        { PreviewRole, "preview" },
        { BodyRole, "body" },
        { CardTagsRole, "cardTags" },
        { TagsRole, "tags" },
        { StreamsRole, "streams" },
        { SourceAgentRole, "sourceAgent" },
        { AgeRole, "age" },
        { CreatedRole, "created" },
        { ScoreTextRole, "scoreText" },
        { HasScoreRole, "hasScore" },
        { TintRole, "tint" },
        { CanForgetRole, "canForget" },
    };
}

void NodeListModel::replace(std::vector<memoryeditor::ZuZNode> nodes)
{
    // The nodes must change between these two calls: views drop their indexes and read all rows
    // anew.
    beginResetModel();
    m_nodes = std::move(nodes);
    endResetModel();
}

} // namespace kiv::wiki
