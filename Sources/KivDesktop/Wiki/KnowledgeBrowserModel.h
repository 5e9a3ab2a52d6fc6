/*
 * Adapts a view model written in standard C++ to QML: the getters convert its strings and
 * optionals on each read, and calls from the view are passed on to it. When something changes, the
 * view model calls follow(), which refreshes the list if needed and then emits the one changed
 * signal that makes bound properties read again. Of the view model's content only the rows are
 * copied.
 */
#pragma once

#include "KivMemoryEditorCore/KnowledgeBrowserViewModel.h"
#include "NodeListModel.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kiv::wiki {

// "What Kiv Knows" as its view binds it. Main thread only.
class KnowledgeBrowserModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the Wiki")
    Q_PROPERTY(QObject* items READ items CONSTANT)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY changed)
    Q_PROPERTY(int recordCount READ recordCount NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool hasPendingDelete READ hasPendingDelete NOTIFY changed)
    Q_PROPERTY(QString pendingPreview READ pendingPreview NOTIFY changed)
    Q_PROPERTY(bool showUndoBanner READ showUndoBanner NOTIFY changed)
    Q_PROPERTY(QString undoBannerText READ undoBannerText NOTIFY changed)

public:
    KnowledgeBrowserModel(std::unique_ptr<memoryeditor::KnowledgeBrowserClientProtocol> client, Scheduler& scheduler, QObject* parent = nullptr);
    ~KnowledgeBrowserModel() override;

    memoryeditor::KnowledgeBrowserViewModel& viewModel() { return *m_model; }

    // The pointer stays the same for life, hence CONSTANT in the property; new rows reach the view
    // through the list model's own reset signals.
    QObject* items() { return &m_items; }
    // Counts the display items, the list that follow() copies into m_items, whereas recordCount()
    // counts the view model's items().
    int itemCount() const { return static_cast<int>(m_model->displayItems().size()); }
    int recordCount() const { return static_cast<int>(m_model->items().size()); }
    QString subtitle() const { return QString::fromStdString(m_model->subtitleText()); }
    QString searchQuery() const { return QString::fromStdString(m_model->searchQuery()); }
    void setSearchQuery(const QString& query) { m_model->setSearchQuery(query.toStdString()); }
    bool isLoading() const { return m_model->isLoading(); }
    // No error and an empty error text look the same to the view: both give an empty string.
    QString error() const { return m_model->error() ? QString::fromStdString(*m_model->error()) : QString(); }
    bool hasPendingDelete() const { return m_model->pendingDeleteItem().has_value(); }
    QString pendingPreview() const;
    bool showUndoBanner() const { return m_model->showUndoBanner(); }
    QString undoBannerText() const { return QString::fromStdString(m_model->undoBannerText()); }

    Q_INVOKABLE void load() { m_model->load(); }
    Q_INVOKABLE void scheduleSearch() { m_model->scheduleSearch(); }
    Q_INVOKABLE void requestDelete(int row);
    Q_INVOKABLE void cancelDelete() { m_model->cancelDelete(); }
    Q_INVOKABLE void confirmDelete() { m_model->confirmDelete(); }
    Q_INVOKABLE void undoDelete() { m_model->undoDelete(); }
    void finishHeldForget() { m_model->finishHeldForget(); }

Q_SIGNALS:
    void changed();

private:
    void follow();

    std::unique_ptr<memoryeditor::KnowledgeBrowserClientProtocol> m_client;
    NodeListModel m_items;
    // The display version last copied into m_items.
    std::size_t m_shownVersion { 0 };
    // Declared last so that the client it is made from, the list and the version are ready should
    // follow() be called during construction.
    std::unique_ptr<memoryeditor::KnowledgeBrowserViewModel> m_model;
};

} // namespace kiv::wiki
