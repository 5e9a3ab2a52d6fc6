#pragma once

#include "KivQuickNotesCore/QuickNotesList.h"
#include "KivQuickNotesCore/QuickNotesStore.h"
#include "QuickNoteListModel.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kiv::quicknotes {

// The state of one Quick Notes sheet over the program's notes store: the
// filter the sidebar sets, the search, the selected note and its editor,
// the folder rows with their counts and the note rows. Made by the sheet
// when it is shown and gone with it; going, it has the store write at once.
// Main thread.
class QuickNotesSheetModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The desktop's Quick Notes makes it.")
    Q_PROPERTY(kiv::quicknotes::QuickNoteListModel* notes READ notes CONSTANT)
    Q_PROPERTY(QString filterKind READ filterKind NOTIFY filterChanged)
    Q_PROPERTY(QString filterFolderID READ filterFolderID NOTIFY filterChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString selectedNoteID READ selectedNoteID WRITE setSelectedNoteID NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList folders READ folders NOTIFY storeChanged)
    Q_PROPERTY(int allCount READ allCount NOTIFY storeChanged)
    Q_PROPERTY(int pinnedCount READ pinnedCount NOTIFY storeChanged)
    Q_PROPERTY(int unfiledCount READ unfiledCount NOTIFY storeChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY searchTextChanged)
    Q_PROPERTY(bool hasCurrent READ hasCurrent NOTIFY currentChanged)
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY currentChanged)
    Q_PROPERTY(QString currentBody READ currentBody NOTIFY currentChanged)
    Q_PROPERTY(QString currentStamp READ currentStamp NOTIFY currentChanged)
    Q_PROPERTY(QString loadProblem READ loadProblem CONSTANT)

public:
    QuickNotesSheetModel(QuickNotesStore& store, std::function<time::TimePoint()> now, QObject* parent = nullptr);
    ~QuickNotesSheetModel() override;

    QuickNoteListModel* notes() { return &m_rows; }
    QString filterKind() const;
    QString filterFolderID() const { return QString::fromStdString(m_filter.folderID); }
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QString selectedNoteID() const { return m_selected; }
    void setSelectedNoteID(const QString& id);
    QVariantList folders() const;
    int allCount() const;
    int pinnedCount() const;
    int unfiledCount() const;
    QString emptyText() const { return m_searchText.isEmpty() ? QStringLiteral("No notes") : QStringLiteral("No matches"); }
    bool hasCurrent() const { return current() != nullptr; }
    QString currentTitle() const;
    QString currentBody() const;
    QString currentStamp() const;
    QString loadProblem() const { return QString::fromStdString(m_store.loadProblem()); }

    // "all", "pinned", "unfiled", or "folder" with its id.
    Q_INVOKABLE void setFilter(const QString& kind, const QString& folderID = {});
    // A new note in the current folder (none unless the filter is a
    // folder's), at the front, selected.
    Q_INVOKABLE void newNote();
    Q_INVOKABLE void editTitle(const QString& title);
    Q_INVOKABLE void editBody(const QString& body);
    Q_INVOKABLE void togglePin(const QString& id);
    // An empty folder id unfiles the note.
    Q_INVOKABLE void moveNote(const QString& id, const QString& folderID);
    Q_INVOKABLE void deleteNote(const QString& id);
    // False when the name is blank once trimmed of spaces and tabs.
    Q_INVOKABLE bool createFolder(const QString& name);
    // A blank draft keeps the old name.
    Q_INVOKABLE void renameFolder(const QString& id, const QString& draft);
    Q_INVOKABLE void deleteFolder(const QString& id);
    // A text dropped on a folder row: a held note's id moves that note there;
    // any other text is ignored.
    Q_INVOKABLE void dropOnFolder(const QString& folderID, const QString& text);
    Q_INVOKABLE QString folderName(const QString& id) const;
    // The note's title, "Untitled" for one without; empty for no such note.
    Q_INVOKABLE QString noteTitle(const QString& id) const;

    // After every change of the store, from whichever sheet.
    void storeDidChange();

Q_SIGNALS:
    void filterChanged();
    void searchTextChanged();
    void selectionChanged();
    void storeChanged();
    void currentChanged();
    // A note was made here ("New Note", Ctrl+N): its title is where typing goes.
    void noteCreated();

private:
    const QuickNote* current() const;
    void refreshRows();

    QuickNotesStore& m_store;
    std::function<time::TimePoint()> m_now;
    QuickNoteListModel m_rows;
    NoteFilter m_filter;
    QString m_searchText;
    QString m_selected;
};

} // namespace kiv::quicknotes
