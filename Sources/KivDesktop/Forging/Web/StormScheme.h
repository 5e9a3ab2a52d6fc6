#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>
#include <QtQml/qqmlregistration.h>

#include <expected>

class QQmlWebChannel;
class QQuickWebEngineProfile;

namespace kiv::forging::web {

struct StormAsset {
    QByteArray bytes;
    QByteArray contentType;
};

// Why a request of the scheme is not served: 400 or 404, and the text.
struct StormRefusal {
    int code { 0 };
    QString description;
};

// The resource a "kiv-storm" URL names by its last path component alone,
// whatever its host and folders: the scene's page, its script, the pinned
// three.js and the web channel's page script.
std::expected<StormAsset, StormRefusal> stormAsset(const QUrl& url);
QByteArray stormContentType(const QString& extension);

// The scene's page reaches its own scheme and the data it makes itself;
// nothing on the network or on disk.
bool stormAllows(const QUrl& url);

class StormSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

class StormRequestInterceptor final : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

// The forging scene's web profile: off the record, serving the scheme, with
// the rule above and no file access; the page to load; and the channel that
// carries the page's messages to the native side of the scene, "forging".
class StormProfile : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE(<QQuickWebEngineProfile>)
    Q_MOC_INCLUDE(<QQmlWebChannel>)
    Q_PROPERTY(QQuickWebEngineProfile* profile READ profile CONSTANT)
    Q_PROPERTY(QQmlWebChannel* channel READ channel CONSTANT)
    Q_PROPERTY(QUrl sceneURL READ sceneURL CONSTANT)
    Q_PROPERTY(QString fallbackPage READ fallbackPage CONSTANT)

public:
    explicit StormProfile(QObject* parent = nullptr);

    QQuickWebEngineProfile* profile() const { return m_profile; }
    QQmlWebChannel* channel() const { return m_channel; }
    Q_INVOKABLE void attach(QObject* scene);
    // Empty when the program lacks the page.
    QUrl sceneURL() const;
    QString fallbackPage() const;

private:
    QQuickWebEngineProfile* m_profile;
    QQmlWebChannel* m_channel;
};

} // namespace kiv::forging::web
