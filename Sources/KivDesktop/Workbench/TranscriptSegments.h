#pragma once

#include "KivWorkbench/CodeBlockParser.h"

#include <QAbstractListModel>
#include <QColor>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <string>
#include <vector>

namespace kiv::workbench {

// A message's text as rows for the bubble: each fenced code block one row,
// and each piece of prose between blank lines one row of escaped rich text.
// A text that grows at its end re-renders and announces only the rows of
// its tail, so a streamed reply costs the same per token however long it is.
class TranscriptSegments : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int codeFontPixels READ codeFontPixels WRITE setCodeFontPixels NOTIFY codeFontPixelsChanged)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY linkColorChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        LanguageRole,
        CodeRole,
        HtmlRole,
        SourceRole,
    };

    explicit TranscriptSegments(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString text() const { return m_text; }
    void setText(const QString& text);
    int codeFontPixels() const { return m_codeFontPixels; }
    void setCodeFontPixels(int pixels);
    QColor linkColor() const { return m_linkColor; }
    void setLinkColor(const QColor& color);
    int count() const { return static_cast<int>(m_rows.size()); }
    // How many rows were rendered since the text was first set.
    int renderCount() const { return m_renderCount; }

Q_SIGNALS:
    void textChanged();
    void codeFontPixelsChanged();
    void linkColorChanged();
    void countChanged();

private:
    struct Row {
        Segment::Kind kind;
        std::string language;
        // The code, or the prose piece as written.
        std::string source;
        std::string html;
        friend bool operator==(const Row& a, const Row& b) { return a.kind == b.kind && a.language == b.language && a.source == b.source; }
    };
    void rebuild(bool all);
    void appendRowsOf(const Segment& segment, std::vector<Row>& rows) const;
    void render(Row& row);

    QString m_text;
    int m_codeFontPixels { 12 };
    // Invalid until set: the links keep the rich-text default.
    QColor m_linkColor;
    GrowingSegments m_segments;
    std::vector<Row> m_rows;
    // Per segment: its first row and its number of rows.
    std::vector<std::size_t> m_rowStarts;
    std::vector<std::size_t> m_rowsPerSegment;
    int m_renderCount { 0 };
};

} // namespace kiv::workbench
