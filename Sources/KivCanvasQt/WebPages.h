#pragma once

#include "KivCanvasQt/WebSandbox.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace kiv::canvas::views {

// What every web view of the desktop asks before it loads the web engine
// (`WebPages` in QML, one per engine): whether pages may show, and the line
// that stands in their place when they may not.
class WebPages : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(WebPages)
    QML_SINGLETON
    Q_PROPERTY(bool shown READ shown CONSTANT)
    Q_PROPERTY(QString offText READ offText CONSTANT)

public:
    explicit WebPages(WebSandbox sandbox, QObject* parent = nullptr);

    // The choice the engine's instance follows, set before the engine loads
    // any view; this process's own otherwise.
    static void configure(QQmlEngine& engine, const WebSandbox& sandbox);
    static WebPages* create(QQmlEngine* engine, QJSEngine*);

    bool shown() const { return m_sandbox.pagesShown(); }
    QString offText() const;

    // Said once by a web view whose renderer (Chromium's QtWebEngineProcess)
    // ended under it, with the engine's termination status and exit code:
    // the program runs on, and the view stays empty until it loads again.
    Q_INVOKABLE void rendererEnded(const QString& page, int status, int exitCode) const;

private:
    WebSandbox m_sandbox;
};

} // namespace kiv::canvas::views
