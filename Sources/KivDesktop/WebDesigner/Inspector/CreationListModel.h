#pragma once

#include "KivWebDesigner/Gallery/CreationsSource.h"

#include <QAbstractListModel>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::webdesigner::views {

struct CreationListSetup {
    CreationsSource& creations;
    // Whether the app of that id is registered, and bringing it forward.
    std::function<bool(const std::string& appID)> appAvailable;
    std::function<void(const std::string& appID)> activateApp;
};

// The Creations card's items, newest first, as the creations list holds
// them, with the one the user chose and the one the preview shows: the
// chosen one, else the newest. A choice whose item leaves the list is
// cleared. Pictures are named for the thumbnail provider: the thumbnail,
// then the item's own file for pictures. Main thread only, like the list.
class CreationListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QString selectedID READ selectedIDText NOTIFY changed)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY changed)
    Q_PROPERTY(QString previewID READ previewID NOTIFY changed)
    Q_PROPERTY(QString previewTitle READ previewTitle NOTIFY changed)
    Q_PROPERTY(QString previewPicture READ previewPicture NOTIFY changed)
    Q_PROPERTY(QString previewGlyph READ previewGlyph NOTIFY changed)
    Q_PROPERTY(QString previewKind READ previewKind NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    enum Role {
        CreationIDRole = Qt::UserRole + 1,
        TitleRole,
        MediaTypeRole,
        GlyphRole,
        KindRole,
        PictureRole,
        EditorLabelRole,
        EditorAvailableRole,
        DragTextRole,
    };

    explicit CreationListModel(CreationListSetup setup, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_items.size()); }
    QString selectedIDText() const { return QString::fromStdString(m_selectedID.value_or("")); }
    bool hasPreview() const { return previewItem() != nullptr; }
    QString previewID() const;
    QString previewTitle() const;
    QString previewPicture() const;
    QString previewGlyph() const;
    QString previewKind() const;
    QString message() const { return m_message; }

    Q_INVOKABLE void select(const QString& id);
    // After the user confirmed; the row goes only once the list says the
    // creation is gone.
    Q_INVOKABLE bool remove(const QString& id);
    Q_INVOKABLE void openEditor(const QString& id);
    // What the drag start writes to the log, with the drag's text.
    Q_INVOKABLE QString dragStarted(const QString& id);

    // "image://kivthumb/…" for the item's picture, or empty for its symbol.
    static QString pictureFor(const CreationItem& item);

Q_SIGNALS:
    void changed();
    void messageChanged();

private:
    void refresh();
    const CreationItem* find(std::string_view id) const;
    const CreationItem* previewItem() const;
    void setMessage(QString message);

    CreationListSetup m_setup;
    std::vector<CreationItem> m_items;
    std::optional<std::string> m_selectedID;
    QString m_message;
    Subscription m_subscription;
};

} // namespace kiv::webdesigner::views
