#include "KivCanvasQt/CanvasWebEngine.h"

#include "KivBase/Environment.h"
#include "KivCanvasQt/WebSandbox.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickWindow>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace kiv::canvas::views {

namespace {

constexpr const char* kChromiumFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";
constexpr std::string_view kIgnoreGpuBlocklistFlag = "--ignore-gpu-blocklist";

// Whether the space-separated `flags` hold the switch `name` ("--name"),
// with a value or without.
bool namesSwitch(std::string_view flags, std::string_view name)
{
    for (std::size_t start = 0; start < flags.size();) {
        const auto end = std::min(flags.find(' ', start), flags.size());
        const auto word = flags.substr(start, end - start);
        if (word == name || (word.starts_with(name) && word[name.size()] == '='))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

void addChromiumFlag(std::string_view flag)
{
    const auto name = flag.substr(0, flag.find('='));
    auto flags = base::environmentValue(kChromiumFlagsVariable).value_or("");
    if (namesSwitch(flags, name))
        return;
    flags.append(flags.empty() ? "" : " ").append(flag);
    ::setenv(kChromiumFlagsVariable, flags.c_str(), 1);
}

void prepareCanvasWebEngine()
{
    applyWebSandbox(WebSandbox::ofProcess());
    // The application then makes the global share context the web engine's
    // GPU thread draws with, as the web engine's own preparation would; the
    // web engine reads that context's format even when it draws without it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto api = QQuickWindow::graphicsApi();
    if (api != QSGRendererInterface::OpenGLRhi && api != QSGRendererInterface::Vulkan)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
}

void compositePagesInSoftware()
{
    if (namesSwitch(base::environmentValue(kChromiumFlagsVariable).value_or(""), kIgnoreGpuBlocklistFlag))
        return;
    addChromiumFlag("--disable-gpu");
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
