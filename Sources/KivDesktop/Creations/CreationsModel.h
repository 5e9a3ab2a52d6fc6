#pragma once

#include "KivBase/Subscription.h"
#include "KivImageGen/CreationItem.h"

#include <QAbstractListModel>

#include <memory>
#include <vector>

namespace kiv::imagegen {
class CreationsList;
}

namespace kiv::desktop {

// The creations list for the views: one row per item, newest first, and the
// drawer's heights. It keeps a copy of the list's items and follows every
// change the list announces. Main thread only.
class CreationsModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(double drawerHeight READ drawerHeight WRITE setDrawerHeight NOTIFY drawerChanged)
    Q_PROPERTY(double lastOpenHeight READ lastOpenHeight WRITE setLastOpenHeight NOTIFY drawerChanged)
    Q_PROPERTY(bool drawerOpen READ isDrawerOpen NOTIFY drawerChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        FilePathRole,
        ThumbnailPathRole,
        WidthRole,
        HeightRole,
        BackendRole,
        ModelNameRole,
        CreatedAtRole,
        MediaTypeRole,
        PromptRole,
        DurationSecondsRole,
        // The drawer's class of the item: "audio", "sculpture", "avatar", "halftone" or "picture".
        DrawerKindRole,
        ToolTipRole,
        // "8s" for 7.6 seconds; empty without a duration.
        DurationLabelRole,
        ImagePathRole,
        // The recent-creations popover's tile: a picture, or its symbol.
        RecentHasBitmapRole,
        RecentGlyphRole,
    };

    explicit CreationsModel(std::shared_ptr<imagegen::CreationsList> list, QObject* parent = nullptr);
    ~CreationsModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_items.size()); }
    double drawerHeight() const;
    void setDrawerHeight(double height);
    double lastOpenHeight() const;
    void setLastOpenHeight(double height);
    bool isDrawerOpen() const;

    Q_INVOKABLE void remove(const QString& id);
    Q_INVOKABLE void addTags(const QString& id, const QStringList& tags);
    // `backend`: "auto", "kontext", "flux" or "pollinations"; anything else does nothing.
    Q_INVOKABLE void regenerate(const QString& id, const QString& backend);

Q_SIGNALS:
    void countChanged();
    void drawerChanged();

private:
    void follow(const std::vector<imagegen::CreationItem>& items);

    std::shared_ptr<imagegen::CreationsList> m_list;
    std::vector<imagegen::CreationItem> m_items;
    Subscription m_changes;
};

} // namespace kiv::desktop
