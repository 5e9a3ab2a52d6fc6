// Frames per second from a module's 1920 × 1080 surface into the host
// surface view: look-up and mapping by name, the image over the mapped
// pixels, and the view's scene drawn (raster, offscreen) with the new frame.

#include "KivDesktop/Shell/HostSurfaceItem.h"
#include "KivModXPC/SurfaceTransport.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQuickWindow>

namespace {

QGuiApplication& application()
{
    static int argc = 1;
    static char name[] = "kiv-surface-view-bench";
    static char* argv[] = { name, nullptr };
    static auto* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return new QGuiApplication(argc, argv); // lives for the whole run
    }();
    return *app;
}

void FullHDFramesIntoTheView(benchmark::State& state)
{
    application();
    std::vector<kiv::modxpc::SharedSurface> surfaces;
    for (std::uint32_t i = 0; i < 4; ++i) {
        auto surface = kiv::modxpc::surfacetransport::publish(1920, 1080);
        if (!surface) {
            state.SkipWithError(surface.error().message.c_str());
            return;
        }
        surface->fill(0xFF000000u + i * 0x202020u);
        surfaces.push_back(std::move(*surface));
    }
    QQuickWindow window;
    window.resize(960, 540);
    auto* view = new kiv::desktop::HostSurfaceItem(window.contentItem()); // owned by the window's content
    view->setSize({ 960, 540 });
    window.show();

    std::uint64_t generation = 0;
    for (auto _ : state) {
        ++generation;
        view->presentFrame(surfaces[generation % surfaces.size()].name(), generation);
        auto drawn = window.grabWindow();
        benchmark::DoNotOptimize(drawn.constBits());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(generation));
    state.counters["fps"] = benchmark::Counter(static_cast<double>(generation), benchmark::Counter::kIsRate);
    for (const auto& surface : surfaces)
        kiv::modxpc::surfacetransport::withdraw(surface.name());
}
BENCHMARK(FullHDFramesIntoTheView)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
