#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace kiv::workbench {

// The conversation views' rules for QML (`Conversation`): the bubble's time
// stamp, which links open, the level meter's bars and the tiles' symbols.
class ConversationViews : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Conversation)
    QML_SINGLETON

public:
    using QObject::QObject;
    static ConversationViews* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE QString stamp(const QDateTime& date) const;
    // Opens an http, https or mailto link with the user's programs; any
    // other link opens nothing. True when it was handed on.
    Q_INVOKABLE bool openLink(const QString& url) const;
    Q_INVOKABLE double meterBarHeight(double level, double height) const;
    Q_INVOKABLE QString thumbSymbol(const QString& kind) const;
};

} // namespace kiv::workbench
