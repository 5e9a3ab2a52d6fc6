#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kiv::quicknotes {

// The note list's rows, in the order the list shows them.
class QuickNoteListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Quick Notes sheet makes it.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { noteIDRole = Qt::UserRole + 1, titleRole, previewRole, stampRole, pinnedRole };

    struct Row {
        QString id;
        QString title;
        QString preview;
        QString stamp;
        bool pinned { false };
        friend bool operator==(const Row&, const Row&) = default;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    void setRows(std::vector<Row> rows);

Q_SIGNALS:
    void countChanged();

private:
    std::vector<Row> m_rows;
};

} // namespace kiv::quicknotes
