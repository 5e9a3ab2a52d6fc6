#pragma once

#include "KivCreationsWeb/CreationPageRule.h"

#include <QObject>
#include <QQuickWebEngineProfile>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <string>

namespace kiv::desktop {

// Refuses what allowsCreationPageRequest refuses for the current `folder`,
// and reports each refusal.
class CreationPageInterceptor final : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    using Blocked = std::function<void(const QUrl& url)>;

    CreationPageInterceptor(const std::string& folder, Blocked blocked, QObject* parent);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    const std::string& m_folder;
    Blocked m_blocked;
};

// The web profile of one inline creation page: off the record, with the
// request rule above for its `folder`, and no web channel. A view keeps it
// for as long as it shows a page.
class InlineWebProfile : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(QQuickWebEngineProfile* profile READ profile CONSTANT)
    Q_PROPERTY(QStringList blocked READ blocked NOTIFY blockedChanged)

public:
    // Every page's document address; its requests to it are refused like any loopback one.
    static constexpr const char* kSceneBaseURL = "https://localhost/";

    explicit InlineWebProfile(QObject* parent = nullptr);

    QString folder() const { return QString::fromStdString(m_folder); }
    void setFolder(const QString& folder);
    QQuickWebEngineProfile* profile() const { return m_profile; }
    // The addresses refused so far, oldest first.
    QStringList blocked() const { return m_blocked; }

Q_SIGNALS:
    void folderChanged();
    void blockedChanged();

private:
    std::string m_folder;
    QStringList m_blocked;
    QQuickWebEngineProfile* m_profile;
};

} // namespace kiv::desktop
