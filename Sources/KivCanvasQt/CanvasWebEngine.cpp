#include "KivCanvasQt/CanvasWebEngine.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickWindow>

namespace kiv::canvas::views {

void prepareCanvasWebEngine()
{
    // The application then makes the global share context the web engine's
    // GPU thread draws with, as the web engine's own preparation would.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto api = QQuickWindow::graphicsApi();
    if (api != QSGRendererInterface::OpenGLRhi && api != QSGRendererInterface::Vulkan)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
}

void addCanvasWebModule(QQmlEngine& engine)
{
    engine.addImportPath(QStringLiteral(KIV_CANVAS_WEB_MODULES));
}

} // namespace kiv::canvas::views
