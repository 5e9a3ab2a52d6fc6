#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace kiv::webdesigner::views {

class WebPreviewController;

// Lies over the preview and takes only the drags whose text names a
// creation; every other drag reaches the page below as usual (text into a
// form field, for one). It watches the window's drag events itself: the web
// view's own drop handling would otherwise see every drag first.
class PreviewDropTarget : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* controller READ controller WRITE setController NOTIFY controllerChanged)
    // True while a creation drag hovers over the preview.
    Q_PROPERTY(bool targeted READ targeted NOTIFY targetedChanged)

public:
    explicit PreviewDropTarget(QQuickItem* parent = nullptr);

    QObject* controller() const;
    void setController(QObject* controller);
    bool targeted() const { return m_targeted; }

Q_SIGNALS:
    void controllerChanged();
    void targetedChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString creationID(const QDropEvent& event) const;
    bool isOver(const QDropEvent& event) const;
    bool entered(QDragEnterEvent& event);
    bool moved(QDragMoveEvent& event);
    bool dropped(QDropEvent& event);
    void setTargeted(bool targeted);

    QPointer<WebPreviewController> m_controller;
    QPointer<QQuickWindow> m_window;
    bool m_targeted = false;
};

} // namespace kiv::webdesigner::views
