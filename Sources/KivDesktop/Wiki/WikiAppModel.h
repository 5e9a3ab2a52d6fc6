#pragma once

#include "KivMemoryEditor/MemoryEditorModel.h"
#include "KivMemoryEditorCore/WikiBrowser.h"
#include "KnowledgeBrowserModel.h"
#include "NodeListModel.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kiv::wiki {

// The Wiki's page as its view binds it: waiting until the brain's memory is
// up, then the cards of the query with their subtitle, a card's details and
// its edit through the memory editor, and the panel "What Kiv Knows". One
// per view, which owns it; main thread only.
class WikiAppModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the Wiki app")
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
    Q_PROPERTY(QObject* cards READ cards CONSTANT)
    Q_PROPERTY(int cardCount READ cardCount NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QObject* editor READ editor CONSTANT)
    Q_PROPERTY(QObject* knowledge READ knowledge CONSTANT)

public:
    struct Parts {
        std::unique_ptr<memoryeditor::DiRArudirAzevizProtocol> cardClient;
        memoryeditor::MemoryEditorModel* editor;
        KnowledgeBrowserModel* knowledge;
        Scheduler& scheduler;
        bool memoryReady;
    };

    explicit WikiAppModel(Parts parts, QObject* parent = nullptr);
    ~WikiAppModel() override;

    bool waiting() const { return !m_memoryReady; }
    // The brain's memory came up or went away.
    void setMemoryReady(bool ready);

    QObject* cards() { return &m_cards; }
    int cardCount() const { return static_cast<int>(m_cards.rowCount()); }
    QString subtitle() const { return QString::fromStdString(m_browser->subtitle()); }
    QString query() const { return QString::fromStdString(m_browser->query()); }
    void setQuery(const QString& query) { m_browser->setQuery(query.toStdString()); }
    bool isLoading() const { return m_browser->isLoading(); }
    QString error() const { return m_browser->error() ? QString::fromStdString(*m_browser->error()) : QString(); }
    QObject* editor() { return m_editor; }
    QObject* knowledge() { return m_knowledge; }

    // The page came on screen: loads the cards unless it waits.
    Q_INVOKABLE void appear();
    // A card as its detail sheet shows it.
    Q_INVOKABLE QVariantMap cardAt(int row) const;
    // Opens the memory editor's edit of a card's scroll.
    Q_INVOKABLE void editCard(int row);

Q_SIGNALS:
    void changed();

private:
    void follow();
    void editorChanged();

    std::unique_ptr<memoryeditor::DiRArudirAzevizProtocol> m_cardClient;
    NodeListModel m_cards;
    std::size_t m_shownVersion { 0 };
    memoryeditor::MemoryEditorModel* m_editor;
    KnowledgeBrowserModel* m_knowledge;
    bool m_memoryReady;
    bool m_wasSaving { false };
    std::unique_ptr<memoryeditor::WikiBrowser> m_browser;
};

} // namespace kiv::wiki
