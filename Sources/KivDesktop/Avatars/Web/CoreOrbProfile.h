#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>
#include <QtQml/qqmlregistration.h>

class QQuickWebEngineProfile;

namespace kiv::desktop {

// Serves "kivtheme://avatars/<name>": a file of the page folder by its
// plain name (no folders, nothing hidden), to GET requests only.
class CoreOrbPageHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    CoreOrbPageHandler(QString folder, QObject* parent);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QString m_folder;
};

// Admits the program's own page schemes, data: and blob:, and refuses
// every other request (http, ws, file, ...), counting each.
class CoreOrbInterceptor final : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    explicit CoreOrbInterceptor(QObject* parent);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    static bool admits(const QUrl& url);
    int refused() const { return m_refused.loadRelaxed(); }

private:
    QAtomicInt m_refused;
};

// The web profile of one core orb: off the record, its page from the
// kivtheme scheme, every other address refused, and the page's globals
// set as its document starts (held still when motion is reduced).
class CoreOrbProfile : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE(<QQuickWebEngineProfile>)
    Q_PROPERTY(QQuickWebEngineProfile* profile READ profile CONSTANT)
    Q_PROPERTY(QUrl pageUrl READ pageUrl CONSTANT)
    // Whether the folder holds a page; without one nothing is loaded.
    Q_PROPERTY(bool hasPage READ hasPage CONSTANT)
    Q_PROPERTY(QString documentStartScript READ documentStartScript CONSTANT)

public:
    explicit CoreOrbProfile(QObject* parent = nullptr);

    QQuickWebEngineProfile* profile() const { return m_profile; }
    QUrl pageUrl() const;
    bool hasPage() const;
    QString documentStartScript() const;
    // Requests refused so far.
    Q_INVOKABLE int refusedRequests() const { return m_interceptor->refused(); }

private:
    QString m_folder;
    QQuickWebEngineProfile* m_profile;
    CoreOrbInterceptor* m_interceptor;
};

} // namespace kiv::desktop
