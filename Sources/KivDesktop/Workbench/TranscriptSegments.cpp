/*
 * Keeps a list model in step with a message text while touching as few rows as possible. The
 * setters store their value and rebuild: the text is parsed into segments, the segments into rows,
 * and the rows after the kept part are compared with the old ones. Text changes reuse rows whose
 * source is the same, while font size and link colour force every row to be made again.
 */
#include "KivWorkbench/TranscriptSegments.h"

#include "KivWorkbench/TranscriptMarkdown.h"

namespace kiv::workbench {

TranscriptSegments::TranscriptSegments(QObject* parent)
    : QAbstractListModel(parent)
{
}

int TranscriptSegments::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : count();
}

QVariant TranscriptSegments::data(const QModelIndex& index, int role) const
{
    // Rejects invalid and out-of-range indexes, so the unchecked row access below stays within
    // bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case KindRole:
        return row.kind == Segment::Kind::code ? QStringLiteral("code") : QStringLiteral("text");
    case LanguageRole:
        return QString::fromStdString(row.language);
    case CodeRole:
        return row.kind == Segment::Kind::code ? QString::fromStdString(row.source) : QString();
    case HtmlRole:
        return QString::fromStdString(row.html);
    case SourceRole:
        return QString::fromStdString(row.source);
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptSegments::roleNames() const
{
    return { { KindRole, "kind" }, { LanguageRole, "language" }, { CodeRole, "code" }, { HtmlRole, "html" }, { SourceRole, "source" } };
}

void TranscriptSegments::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    rebuild(false);
    Q_EMIT textChanged();
}

void TranscriptSegments::setCodeFontPixels(int pixels)
{
    if (pixels == m_codeFontPixels)
        return;
    m_codeFontPixels = pixels;
    // The size is written into the HTML while the sources stay equal, so a partial rebuild would
    // find nothing to do.
    rebuild(true);
    Q_EMIT codeFontPixelsChanged();
}

void TranscriptSegments::setLinkColor(const QColor& color)
{
    if (color == m_linkColor)
        return;
    m_linkColor = color;
    rebuild(true);
    Q_EMIT linkColorChanged();
}

// Rows leave here without HTML; the rebuild renders only those that need it.
void TranscriptSegments::appendRowsOf(const Segment& segment, std::vector<Row>& rows) const
{
    if (segment.kind == Segment::Kind::code) {
        rows.push_back({ Segment::Kind::code, segment.language, segment.text, {} });
        return;
    }
    for (auto chunk : proseChunks(segment.text))
        rows.push_back({ Segment::Kind::text, {}, std::string(chunk), {} });
}

void TranscriptSegments::render(Row& row)
{
    // Code rows have no HTML and don't add to the render count.
    if (row.kind == Segment::Kind::code)
        return;
    // The next row begins on a line of its own: one line feed less.
    std::string_view source = row.source;
    if (source.ends_with("\n\n"))
        source.remove_suffix(1);
    row.html = renderInlineMarkdown(wrapBareEvidenceLines(source), m_codeFontPixels,
        m_linkColor.isValid() ? m_linkColor.name(QColor::HexRgb).toStdString() : std::string());
    ++m_renderCount;
}

void TranscriptSegments::rebuild(bool all)
{
    const auto& segments = m_segments.update(m_text.toStdString());
    // Counts the leading segments whose rows can stay. The minimum keeps it within the segments
    // that already have row records.
    const auto kept = all ? 0 : std::min(m_segments.keptCount(), m_rowsPerSegment.size());
    // Rows of the segments kept stay as they are; the tail's are made again,
    // and only those whose source changed are rendered.
    m_rowsPerSegment.resize(kept);
    // With starts {0, 2}, row counts {2, 1} and two segments kept, this is 2 + 1 = 3 rows. The
    // test for zero keeps the index from going below the first entry.
    const std::size_t keptRows = kept == 0 ? 0 : m_rowStarts[kept - 1] + m_rowsPerSegment[kept - 1];
    m_rowStarts.resize(kept);
    std::vector<Row> tail;
    for (std::size_t segment = kept; segment < segments.size(); ++segment) {
        const auto before = tail.size();
        m_rowStarts.push_back(keptRows + before);
        appendRowsOf(segments[segment], tail);
        m_rowsPerSegment.push_back(tail.size() - before);
    }

    const auto oldCount = m_rows.size();
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const auto at = keptRows + i;
        auto& row = tail[i];
        // Rows are equal by kind, language and source, not by HTML, so a fresh row can match a
        // rendered one. A match is neither rendered nor announced.
        if (!all && at < m_rows.size() && m_rows[at] == row) {
            row.html = m_rows[at].html;
            continue;
        }
        render(row);
        if (at < m_rows.size()) {
            m_rows[at] = std::move(row);
            Q_EMIT dataChanged(index(static_cast<int>(at)), index(static_cast<int>(at)));
        } else {
            // Rows are visited in order, so a new one always goes directly after the last.
            beginInsertRows({}, static_cast<int>(at), static_cast<int>(at));
            m_rows.push_back(std::move(row));
            endInsertRows();
        }
    }
    const auto wanted = keptRows + tail.size();
    // Left-over rows go last, when the new text needs fewer than before.
    if (m_rows.size() > wanted) {
        beginRemoveRows({}, static_cast<int>(wanted), static_cast<int>(m_rows.size() - 1));
        m_rows.resize(wanted);
        endRemoveRows();
    }
    // Compared once at the end, so that several inserted rows give a single count signal.
    if (m_rows.size() != oldCount)
        Q_EMIT countChanged();
}

} // namespace kiv::workbench

#include "moc_TranscriptSegments.cpp"
