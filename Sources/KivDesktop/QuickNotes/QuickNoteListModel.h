/*
 * Carries the note rows to QML by role. setRows ignores an equal list, updates in place when the
 * ids and their order match, and otherwise resets the model.
 */
#pragma once

#include "KivAppKitQt/PlainRowModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kiv::quicknotes {

struct QuickNoteRow {
    QString id;
    QString title;
    QString preview;
    QString stamp;
    bool pinned { false };
    // Compares the shown texts as well, so a stamp that has aged is enough to make setRows update.
    friend bool operator==(const QuickNoteRow&, const QuickNoteRow&) = default;
};

// The note list's rows, in the order the list shows them.
class QuickNoteListModel : public appkit::PlainRowModel<QuickNoteRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Quick Notes sheet makes it.")

public:
    enum Role { noteIDRole = Qt::UserRole + 1, titleRole, previewRole, stampRole, pinnedRole };
    using Row = QuickNoteRow;

    using PlainRowModel::PlainRowModel;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(std::vector<Row> rows);
};

} // namespace kiv::quicknotes
