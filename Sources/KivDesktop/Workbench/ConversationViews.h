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
    // Why the last link clicked in a reply did not open; empty once one opens.
    Q_PROPERTY(QString linkNotice READ linkNotice NOTIFY linkNoticeChanged)

public:
    using QObject::QObject;
    static ConversationViews* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE QString stamp(const QDateTime& date) const;
    // Opens an http, https or mailto link through the desktop's one browser
    // launcher; any other link opens nothing. Answers why it did not open
    // ("" once opened, and for a link that is no web or mail link), which
    // `linkNotice` holds for the transcript to show.
    Q_INVOKABLE QString openLink(const QString& url);
    QString linkNotice() const { return m_linkNotice; }
    Q_INVOKABLE double meterBarHeight(double level, double height) const;
    Q_INVOKABLE QString thumbSymbol(const QString& kind) const;

Q_SIGNALS:
    void linkNoticeChanged();

private:
    QString m_linkNotice;
};

} // namespace kiv::workbench
