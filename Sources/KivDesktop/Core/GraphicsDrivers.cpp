#include "KivDesktop/Core/GraphicsDrivers.h"

#include "KivBase/Environment.h"
#include "KivBase/KIVLog.h"
#include "KivCanvasQt/CanvasWebEngine.h"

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

// Qt Quick draws a window's opaque items front to back against a depth
// buffer and clips inside a turned item with a stencil buffer. A software
// rasteriser loads, tests and stores that depth-stencil buffer on every
// pixel of every frame, which costs it more than the whole window's
// background and far more than the opaque pass saves; without one Qt Quick
// draws back to front. No window of the desktop clips inside a turned item.
// Layers read the depth one again later, and keep their own buffers.
constexpr std::array<const char*, 2> kNoDepthStencilVariables { "QSG_NO_DEPTH_BUFFER", "QSG_NO_STENCIL_BUFFER" };

// Qt Quick sizes its texture atlas by the first window that draws an image
// into it (2048 x 1024 for the main window), and a software rasteriser
// holds all of it from that frame on, though Kiv's windows keep only a few
// small images there: a quarter of it holds them, and larger images get
// textures of their own as they would anyway. Qt reads the size as the atlas
// is made, in that window's first frame.
constexpr std::array<std::pair<const char*, const char*>, 2> kAtlasSize { { { "QSG_ATLAS_WIDTH", "1024" }, { "QSG_ATLAS_HEIGHT", "512" } } };
bool atlasSizeSet = false;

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

// Qt Quick reads each of these once, as its first window is made: the window
// made here settles them for every window, and they go again so that no
// process this one starts takes the choice for the user's own. A variable
// the user set stands.
void settleForEveryWindow(const std::vector<std::pair<const char*, const char*>>& variables)
{
    std::vector<const char*> set;
    for (const auto& [name, value] : variables) {
        if (base::environmentValue(name))
            continue;
        qputenv(name, value);
        set.push_back(name);
    }
    if (set.empty())
        return;
    { QQuickWindow settles; }
    for (const char* name : set)
        qunsetenv(name);
}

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
    const auto chosen = base::environmentValue("QSG_RENDER_LOOP");
    const bool openGL = QQuickWindow::graphicsApi() == QSGRendererInterface::OpenGL;
    const auto renderer = openGL ? openGLRenderer() : std::nullopt;
    const bool software = renderer && isSoftwareRenderer(*renderer);
    const bool basic = !chosen && openGL && (!renderer || software);
    // Qt Quick's basic loop, which Qt also picks by itself on some drivers,
    // draws every window with the one context made for the first window it
    // draws, in that window's pixel format: a translucent window (the
    // workbench's, the walkie-talkie's) drawn with an opaque window's
    // context stays undrawn. Every window then has the alpha channel; an
    // opaque window keeps every pixel opaque in it.
    if (openGL)
        QQuickWindow::setDefaultAlphaBuffer(true);
    std::vector<std::pair<const char*, const char*>> settings;
    if (software)
        for (const char* name : kNoDepthStencilVariables)
            settings.emplace_back(name, "1");
    if (basic)
        settings.emplace_back("QSG_RENDER_LOOP", "basic");
    settleForEveryWindow(settings);
    if (software && !base::environmentValue(kAtlasSize[0].first) && !base::environmentValue(kAtlasSize[1].first)) {
        for (const auto& [name, value] : kAtlasSize)
            qputenv(name, value);
        atlasSizeSet = true;
    }
    if (software)
        canvas::views::compositePagesInSoftware();
    if (chosen)
        logRenderLoop("Qt Quick uses the render loop QSG_RENDER_LOOP names (\"" + *chosen + "\").");
    else if (!openGL)
        logRenderLoop("Qt Quick draws without OpenGL here and picks its own render loop.");
    else if (!basic)
        logRenderLoop("Qt Quick picks its own render loop for the GL renderer \"" + renderer->toStdString() + "\".");
    else
        logRenderLoop(renderer ? "Qt Quick draws every window on the main thread (the basic render loop): the GL renderer \"" + renderer->toStdString()
                                 + "\" is a software rasteriser, which crashes when several windows' render threads draw at once."
                           : std::string("Qt Quick draws every window on the main thread (the basic render loop): no OpenGL context could be made "
                                         "to learn the GL renderer."));
}

void releaseAtlasSize()
{
    if (!std::exchange(atlasSizeSet, false))
        return;
    for (const auto& [name, value] : kAtlasSize)
        qunsetenv(name);
}

} // namespace kiv::desktop
