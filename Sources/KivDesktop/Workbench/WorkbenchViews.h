#pragma once

#include "KivBase/Scheduler.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <list>

class QJSEngine;
class QQmlEngine;

namespace kiv::workbench {

// The workbench views' rules, one per QML engine (`Workbench` in QML): the
// drawer's heights, the text a bubble shows, attachment rows, the clipboard,
// and delays on the engine's timing seam (AppKit.scheduler).
class WorkbenchViews : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Workbench)
    QML_SINGLETON
    Q_PROPERTY(double barHeight READ barHeight CONSTANT)
    Q_PROPERTY(double dragThreshold READ dragThreshold CONSTANT)

public:
    explicit WorkbenchViews(QQmlEngine* engine, QObject* parent = nullptr);
    ~WorkbenchViews() override;
    static WorkbenchViews* create(QQmlEngine* engine, QJSEngine*);

    double barHeight() const;
    double dragThreshold() const;

    Q_INVOKABLE double drawerRoom(double panelMaxDrawerHeight, bool barExpanded) const;
    Q_INVOKABLE double clampedToRoom(double drawerHeight, double room) const;
    // { drawerHeight, lastOpenHeight } with `lastOpenHeight` only when it changes.
    Q_INVOKABLE QVariantMap toggled(double drawerHeight, double lastOpenHeight, double room) const;
    Q_INVOKABLE double draggedHeight(double startHeight, double translation, double room) const;
    Q_INVOKABLE QVariantMap dragEnded(double drawerHeight, double room) const;
    Q_INVOKABLE QVariantMap closed(double drawerHeight, double room) const;

    // What a bubble shows of `content`: without reasoning, trimmed, bounded.
    Q_INVOKABLE QString displayedText(const QString& content) const;
    // The attachments in rows of four.
    Q_INVOKABLE QVariantList attachmentRows(const QVariantList& attachments) const;
    // Clears the clipboard, then puts `text` on it as plain text.
    Q_INVOKABLE void copyText(const QString& text) const;
    // Calls `callback` after `milliseconds` on the timing seam, unless
    // `owner` is gone by then.
    Q_INVOKABLE void after(int milliseconds, QObject* owner, const QJSValue& callback);

private:
    Scheduler* scheduler();

    QQmlEngine* m_engine;
    Scheduler* m_scheduler { nullptr };
    struct Pending {
        QPointer<QObject> owner;
        QJSValue callback;
        ScheduledCall call;
    };
    std::list<Pending> m_pending;
};

} // namespace kiv::workbench
