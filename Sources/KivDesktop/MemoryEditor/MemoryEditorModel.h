/*
 * Lets QML bind to a memory editor's view model: the short accessors and operations pass straight
 * through to ZuZEditorViewModel, with sizes narrowed to int and strings converted at this border.
 * State that can change is announced by one shared signal, `changed`, so a single emission makes
 * bindings read their properties again, while the list model and the sort choices stay constant.
 * Operations on a scroll come in two forms, by row for the list and by a map for a sheet that was
 * given its copy earlier.
 */
#pragma once

#include "EditorEntriesModel.h"
#include "KivBase/Scheduler.h"
#include "KivMemoryEditorCore/MemoryEditorClient.h"
#include "KivMemoryEditorCore/ZuZEditorViewModel.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kiv::memoryeditor {

// The memory editor's view model as the views bind it: its state as
// properties, its scrolls as a list model, its operations as calls. One per
// editor view, which owns it; main thread only.
class MemoryEditorModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program's memory editor assembly")
    Q_PROPERTY(QObject* entries READ entries CONSTANT)
    Q_PROPERTY(int entryCount READ entryCount NOTIFY changed)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY changed)
    Q_PROPERTY(bool isSearchActive READ isSearchActive NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString headerSubtitle READ headerSubtitle NOTIFY changed)
    Q_PROPERTY(int page READ page NOTIFY changed)
    Q_PROPERTY(int totalPages READ totalPages NOTIFY changed)
    Q_PROPERTY(bool hasNextPage READ hasNextPage NOTIFY changed)
    Q_PROPERTY(bool hasPreviousPage READ hasPreviousPage NOTIFY changed)
    Q_PROPERTY(QString pageText READ pageText NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(QString residentCapText READ residentCapText NOTIFY changed)
    Q_PROPERTY(QString sortName READ sortName NOTIFY changed)
    Q_PROPERTY(QString sortRaw READ sortRaw NOTIFY changed)
    Q_PROPERTY(QVariantList sorts READ sorts CONSTANT)
    Q_PROPERTY(QString categoryLabel READ categoryLabel NOTIFY changed)
    Q_PROPERTY(QString categoryFilter READ categoryFilter NOTIFY changed)
    Q_PROPERTY(bool showsEntityScrolls READ showsEntityScrolls NOTIFY changed)
    Q_PROPERTY(QVariantList sortedCategories READ sortedCategories NOTIFY changed)
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY changed)
    Q_PROPERTY(QString editingID READ editingID NOTIFY changed)
    Q_PROPERTY(QString editText READ editText WRITE setEditText NOTIFY changed)
    Q_PROPERTY(double editImportance READ editImportance WRITE setEditImportance NOTIFY changed)
    Q_PROPERTY(bool isSavingEdit READ isSavingEdit NOTIFY changed)
    Q_PROPERTY(bool hasPendingDelete READ hasPendingDelete NOTIFY changed)
    Q_PROPERTY(QString pendingDeleteMessage READ pendingDeleteMessage NOTIFY changed)

public:
    // The client is handed over and kept in m_client. The scheduler is only borrowed by reference,
    // so it has to outlive this model.
    MemoryEditorModel(std::unique_ptr<DiRArudirAzevizProtocol> client, Scheduler& scheduler, QObject* parent = nullptr);
    ~MemoryEditorModel() override;

    ZuZEditorViewModel& viewModel() { return *m_model; }

    // Points at a member, so the address holds for this object's whole life and the property can
    // be CONSTANT; changed rows have to be announced by the list model itself.
    QObject* entries() { return &m_entries; }
    // Counts the view model's entries and not the rows of m_entries, so the two agree only once
    // the list model has been given the same entries.
    int entryCount() const { return static_cast<int>(m_model->entries().size()); }
    QString searchQuery() const;
    void setSearchQuery(const QString& query);
    bool isSearchActive() const { return m_model->isSearchActive(); }
    bool isLoading() const { return m_model->isLoading(); }
    QString error() const;
    QString headerSubtitle() const;
    int page() const { return static_cast<int>(m_model->page()); }
    int totalPages() const { return static_cast<int>(m_model->totalPages()); }
    bool hasNextPage() const { return m_model->hasNextPage(); }
    bool hasPreviousPage() const { return m_model->hasPreviousPage(); }
    QString pageText() const;
    QString totalText() const;
    QString residentCapText() const;
    QString sortName() const;
    QString sortRaw() const;
    QVariantList sorts() const;
    QString categoryLabel() const;
    QString categoryFilter() const;
    bool showsEntityScrolls() const { return m_model->showsEntityScrolls(); }
    QVariantList sortedCategories() const;
    bool isEditing() const { return m_model->editingEntry().has_value(); }
    QString editingID() const;
    QString editText() const;
    void setEditText(const QString& text);
    double editImportance() const { return m_model->editImportance(); }
    // Passes the number on unclamped and emits nothing here, so bindings follow only when
    // `changed` is emitted for it elsewhere.
    void setEditImportance(double importance) { m_model->setEditImportance(importance); }
    bool isSavingEdit() const { return m_model->isSavingEdit(); }
    bool hasPendingDelete() const { return m_model->pendingDelete().has_value(); }
    QString pendingDeleteMessage() const;

    // Takes no text, so the query has to be written through searchQuery first.
    Q_INVOKABLE void scheduleSearch() { m_model->scheduleSearch(); }
    Q_INVOKABLE void clearSearch() { m_model->clearSearch(); }
    Q_INVOKABLE void loadCurrentPage() { m_model->loadCurrentPage(); }
    Q_INVOKABLE void refreshStats() { m_model->refreshStats(); }
    Q_INVOKABLE void setSort(const QString& raw);
    // An empty name shows every category.
    Q_INVOKABLE void setCategoryFilter(const QString& name);
    Q_INVOKABLE void showCategory(const QString& name) { m_model->showCategory(name.toStdString()); }
    Q_INVOKABLE void showEntityScrolls() { m_model->showEntityScrolls(); }
    Q_INVOKABLE void goToNextPage() { m_model->goToNextPage(); }
    Q_INVOKABLE void goToPreviousPage() { m_model->goToPreviousPage(); }
    // The scroll of a row, copied for a detail sheet that does not follow later changes.
    Q_INVOKABLE QVariantMap scrollAt(int row) const;
    // A row is a position in the list at the moment of the call; once entries move, the same
    // number can mean another scroll. The map form is for callers that hold a scroll from
    // scrollAt.
    Q_INVOKABLE void beginEdit(int row);
    Q_INVOKABLE void beginEditOf(const QVariantMap& scroll);
    Q_INVOKABLE void cancelEdit() { m_model->cancelEdit(); }
    // Takes no arguments: it works from the text and importance held as edit state, so changes to
    // them must be written before this call.
    Q_INVOKABLE void commitEdit() { m_model->commitEdit(); }
    Q_INVOKABLE void togglePin(int row);
    Q_INVOKABLE void togglePinOf(const QVariantMap& scroll);
    Q_INVOKABLE void requestDelete(int row);
    Q_INVOKABLE void requestDeleteOf(const QVariantMap& scroll);
    Q_INVOKABLE void cancelDelete() { m_model->cancelDelete(); }
    // Second half of a deletion in two steps: a request leaves a pending scroll, which
    // hasPendingDelete shows, and then this or cancelDelete settles it.
    Q_INVOKABLE void confirmDelete() { m_model->confirmDelete(); }

Q_SIGNALS:
    void changed();
    // A scroll was forgotten for good.
    void forgotten();

private:
    std::optional<ZuZEditorEntry> entryOf(const QVariantMap& scroll) const;
    // Lends a pointer rather than a copy, so use it before anything can change the entries and do
    // not store it.
    const ZuZEditorEntry* entryAt(int row) const;

    std::unique_ptr<DiRArudirAzevizProtocol> m_client;
    EditorEntriesModel m_entries;
    // Copies handed to sheets, by id, so a sheet acts on the scroll it opened for.
    mutable std::map<int64_t, ZuZEditorEntry> m_handedOut;
    // Declared last so that it is destroyed first, while the client and the list model above still
    // exist; keep that order when adding members.
    std::unique_ptr<ZuZEditorViewModel> m_model;
};

} // namespace kiv::memoryeditor
