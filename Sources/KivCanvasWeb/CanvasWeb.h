#pragma once

#include <QObject>
#include <QQuickWebEngineProfile>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

class QJSEngine;
class QQmlEngine;


namespace kiv::canvas::views {

// Serves the canvas's pages under "kiv-canvas:page/<n>", each with the
// content security policy as its first element. Only the last few pages are
// kept: the view loads a page right after it is published.
class CanvasPageHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    static constexpr std::size_t kKeptPages = 4;

    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    QUrl publish(std::string_view page);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    std::map<std::uint64_t, QByteArray> m_pages;
    std::uint64_t m_nextPage { 1 };
};

// Refuses every request outside the canvas scheme (http, https, file, ws
// and all others), whatever the page tried, and reports each one.
class CanvasRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    using Blocked = std::function<void(const QUrl& url)>;

    explicit CanvasRequestInterceptor(Blocked blocked, QObject* parent = nullptr);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    Blocked m_blocked;
};

// What the canvas's web views share (`CanvasWeb` in QML, one per engine):
// an off-the-record profile with the page scheme and the request rule, and
// the scripts they run in their pages.
class CanvasWeb : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QQuickWebEngineProfile* profile READ profile CONSTANT)
    Q_PROPERTY(QString visibilityScript READ visibilityScript CONSTANT)
    Q_PROPERTY(QString pauseScript READ pauseScript CONSTANT)
    Q_PROPERTY(QString resumeScript READ resumeScript CONSTANT)

public:
    explicit CanvasWeb(QObject* parent = nullptr);
    ~CanvasWeb() override;

    // Made on first use, so an engine that never shows a page never
    // starts the web engine.
    QQuickWebEngineProfile* profile();
    QString visibilityScript() const;
    QString pauseScript() const;
    QString resumeScript() const;

    QUrl publish(std::string_view page);

Q_SIGNALS:
    void requestBlocked(const QUrl& url);

private:
    QQuickWebEngineProfile* m_profile { nullptr };
    CanvasPageHandler* m_pages { nullptr };
    CanvasRequestInterceptor* m_interceptor { nullptr };
};

} // namespace kiv::canvas::views
