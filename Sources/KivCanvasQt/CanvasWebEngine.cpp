#include "KivCanvasQt/CanvasWebEngine.h"

#include "KivCanvasQt/WebSandbox.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickWindow>

namespace kiv::canvas::views {

void prepareCanvasWebEngine()
{
    applyWebSandbox(WebSandbox::ofProcess());
    // The application then makes the global share context the web engine's
    // GPU thread draws with, as the web engine's own preparation would.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto api = QQuickWindow::graphicsApi();
    if (api != QSGRendererInterface::OpenGLRhi && api != QSGRendererInterface::Vulkan)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
}

void addWebViewModules(QQmlEngine& engine)
{
    engine.addImportPath(QStringLiteral(KIV_WEB_VIEW_MODULES));
}

std::string webViewModule(std::string_view relativePath)
{
    std::string path = KIV_WEB_VIEW_MODULES;
    path.append("/").append(relativePath);
    return path;
}

} // namespace kiv::canvas::views
