#pragma once

#include "KivAppKit/CardDefault.h"
#include "KivAppKit/CardPersistence.h"
#include "KivAppKitQt/DelayedCall.h"
#include "KivBase/Scheduler.h"

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kiv::appkit {

// The model behind one card canvas: per card its position, size, collapsed
// flag and visibility, the stacking order, the canvas size, the card being
// dragged and the cards the entrance reveal has shown. Loads the app's saved
// layout when made and writes every burst of changes back 500 ms after its
// last change. Lives on the main thread.
//
// Views observe `revision`, which moves on every change of the per-card
// state, and read cards through the query functions.
class CardLayoutState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A card canvas makes its own layout state.")
    Q_PROPERTY(QString appID READ appID CONSTANT)
    Q_PROPERTY(bool loadedFromDisk READ loadedFromDisk CONSTANT)
    Q_PROPERTY(QSizeF canvasSize READ canvasSize WRITE setCanvasSize NOTIFY canvasSizeChanged)
    Q_PROPERTY(QString draggingID READ draggingID WRITE setDraggingID NOTIFY draggingIDChanged)
    Q_PROPERTY(int revision READ revision NOTIFY layoutChanged)
    Q_PROPERTY(QStringList zOrder READ zOrder NOTIFY layoutChanged)

public:
    static constexpr std::chrono::milliseconds kSaveDelay { 500 };
    static constexpr std::chrono::milliseconds kRevealStep { 80 };
    // Used while the canvas has not reported its size.
    static constexpr CardSize kFallbackCanvas { 1280, 800 };
    static constexpr CardSize kUnknownCardSize { 240, 200 };
    // A dropped card's top edge stays this far plus its own height (at least
    // the title bar's) above the canvas's bottom edge.
    static constexpr double kDropBottomReserve = 144;
    static constexpr double kTitleBarHeight = 28;

    CardLayoutState(QString appID, CardPersistence persistence, Scheduler& scheduler, QObject* parent = nullptr);

    QString appID() const { return m_appID; }
    bool loadedFromDisk() const { return m_loadedFromDisk; }
    QSizeF canvasSize() const { return m_canvasSize; }
    // Notifies, never saves; updateCanvasSize is what the canvas calls.
    void setCanvasSize(QSizeF size);
    // Empty while no card is dragged.
    QString draggingID() const { return m_draggingID; }
    void setDraggingID(const QString& id);
    int revision() const { return m_revision; }
    // Back to front.
    QStringList zOrder() const;

    Q_INVOKABLE QStringList visibleCardIDs() const;
    Q_INVOKABLE QPointF position(const QString& id) const;
    Q_INVOKABLE QSizeF size(const QString& id) const;
    Q_INVOKABLE double zIndex(const QString& id) const;
    Q_INVOKABLE bool isVisible(const QString& id) const;
    Q_INVOKABLE bool isCollapsed(const QString& id) const;
    Q_INVOKABLE bool isRevealed(const QString& id) const;

    void registerCard(const QString& id, const CardDefault& placement);
    // The placement as QML writes it: { kind: "position" | "topLeft" |
    // "topRight" | "center", x, y, width, height }; without a height the card
    // takes its content's height. An unknown kind is reported and counts as
    // "topLeft".
    Q_INVOKABLE void registerCard(const QString& id, const QVariantMap& placement);
    Q_INVOKABLE void setPosition(QPointF point, const QString& id);
    Q_INVOKABLE void setSize(QSizeF size, const QString& id);
    Q_INVOKABLE void setCollapsed(bool collapsed, const QString& id);
    Q_INVOKABLE void bringToFront(const QString& id);
    Q_INVOKABLE void show(const QString& id);
    Q_INVOKABLE void hide(const QString& id);
    Q_INVOKABLE void resetLayout();
    Q_INVOKABLE void updateCanvasSize(QSizeF size);
    Q_INVOKABLE void startStaggeredReveal();

    // Where a card dragged by `translation` comes to rest: inside the canvas
    // in each dimension whose size is known.
    Q_INVOKABLE QPointF dropPosition(const QString& id, QPointF translation) const;

    static CardDefault placementFrom(const QVariantMap& placement);

Q_SIGNALS:
    void canvasSizeChanged();
    void draggingIDChanged();
    void layoutChanged();

private:
    void applySavedLayout();
    CardSize canvasOrFallback() const;
    void place(const QString& id, const CardDefault& placement);
    void moveToFront(const QString& id);
    void revealNext(std::vector<QString> order, std::size_t index);
    void changed();
    void scheduleSave();
    void persist();

    QString m_appID;
    CardPersistence m_persistence;
    Scheduler& m_scheduler;
    std::map<QString, QPointF> m_positions;
    std::map<QString, QSizeF> m_sizes;
    std::map<QString, bool> m_collapsed;
    std::map<QString, bool> m_visibility;
    std::vector<QString> m_zOrder;
    QSizeF m_canvasSize { 0, 0 };
    QString m_draggingID;
    std::set<QString> m_revealed;
    bool m_loadedFromDisk { false };
    std::map<QString, CardDefault> m_defaults;
    std::set<QString> m_registered;
    bool m_staggerStarted { false };
    int m_revision { 0 };
    DelayedCall m_save;
    ScheduledCall m_revealCall;
};

} // namespace kiv::appkit
