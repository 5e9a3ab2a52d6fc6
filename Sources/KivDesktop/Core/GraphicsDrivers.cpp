#include "KivDesktop/Core/GraphicsDrivers.h"

#include "KivBase/Environment.h"
#include "KivBase/KIVLog.h"

#include <QByteArray>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

#include <dlfcn.h>
#include <link.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kiv::desktop {

namespace {

constexpr std::string_view kRenderLoopSubsystem = "RenderLoop";

// Where every Mesa build keeps its drivers.
constexpr std::string_view kDriverFolder = "/dri/";

// llvmpipe starts one rasteriser thread per processor and wakes every one
// of them for each frame, however little it holds: past a few, a window's
// frame is drawn no sooner and the wakes cost more than the drawing. The
// driver reads the number once, as it opens the display's screen.
constexpr const char* kRasteriserThreadsVariable = "LP_NUM_THREADS";
constexpr unsigned kRasteriserThreads = 4;
bool rasteriserThreadsCapped = false;

// What Mesa's software rasterisers call themselves in GL_RENDERER.
constexpr std::array<const char*, 4> kSoftwareRenderers { "llvmpipe", "softpipe", "swrast", "Software Rasterizer" };

int collectDriver(dl_phdr_info* info, std::size_t, void* found)
{
    std::string_view name = info->dlpi_name ? info->dlpi_name : "";
    if (name.find(kDriverFolder) != std::string_view::npos)
        static_cast<std::vector<std::string>*>(found)->emplace_back(name);
    return 0;
}

// The GL_RENDERER of the application's share context, or of a context made
// for this question alone where there is none; nothing when no OpenGL
// context can be made here. Making a context costs a software rasteriser
// tens of milliseconds (its threads and buffers), so the one the
// application has answers.
std::optional<QByteArray> openGLRenderer()
{
    QOffscreenSurface surface;
    surface.create();
    if (!surface.isValid())
        return std::nullopt;
    QOpenGLContext own;
    QOpenGLContext* context = QOpenGLContext::globalShareContext();
    if (!context || !context->makeCurrent(&surface)) {
        context = &own;
        if (!own.create() || !own.makeCurrent(&surface))
            return std::nullopt;
    }
    QByteArray renderer(reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER)));
    context->doneCurrent();
    return renderer;
}

bool isSoftwareRenderer(const QByteArray& renderer)
{
    for (const char* name : kSoftwareRenderers)
        if (renderer.contains(name))
            return true;
    return false;
}

void logRenderLoop(const std::string& message) { base::KIVLog::debug(message, kRenderLoopSubsystem); }

} // namespace

void keepGraphicsDriversLoaded()
{
    std::vector<std::string> drivers;
    dl_iterate_phdr(collectDriver, &drivers);
    // Loaded already, so this only marks each one as never to be unloaded;
    // the reference it takes is never given back on purpose.
    for (const auto& driver : drivers)
        (void)dlopen(driver.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

void capSoftwareRasteriserThreads()
{
    if (base::environmentValue(kRasteriserThreadsVariable) || std::thread::hardware_concurrency() <= kRasteriserThreads)
        return;
    qputenv(kRasteriserThreadsVariable, QByteArray::number(kRasteriserThreads));
    rasteriserThreadsCapped = true;
}

void chooseRenderLoop()
{
    // The application's share context has opened the driver's screen, which
    // every window shares; no process this one starts inherits the cap.
    if (std::exchange(rasteriserThreadsCapped, false))
        qunsetenv(kRasteriserThreadsVariable);
    if (auto chosen = base::environmentValue("QSG_RENDER_LOOP")) {
        logRenderLoop("Qt Quick uses the render loop QSG_RENDER_LOOP names (\"" + *chosen + "\").");
        return;
    }
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL) {
        logRenderLoop("Qt Quick draws without OpenGL here and picks its own render loop.");
        return;
    }
    auto renderer = openGLRenderer();
    if (renderer && !isSoftwareRenderer(*renderer)) {
        logRenderLoop("Qt Quick picks its own render loop for the GL renderer \"" + renderer->toStdString() + "\".");
        return;
    }
    // Qt Quick reads the variable once, as its first window is made; the
    // window made here settles the loop, and the variable goes again so
    // that no process this one starts takes the choice for the user's own.
    qputenv("QSG_RENDER_LOOP", QByteArrayLiteral("basic"));
    { QQuickWindow settlesTheLoop; }
    qunsetenv("QSG_RENDER_LOOP");
    logRenderLoop(renderer ? "Qt Quick draws every window on the main thread (the basic render loop): the GL renderer \"" + renderer->toStdString()
                             + "\" is a software rasteriser, which crashes when several windows' render threads draw at once."
                       : std::string("Qt Quick draws every window on the main thread (the basic render loop): no OpenGL context could be made "
                                     "to learn the GL renderer."));
}

} // namespace kiv::desktop
