/*
 * Times one advance and one paint of each kind of orb in the catalogue, drawn into an image in
 * memory. main registers each kind at 256 and 512 pixels with one orb, and again at 256 pixels
 * with ten, then runs them all. Each run builds its orbs before the timed loop and feeds them a
 * synthetic voice, one fifteenth of a second further on per iteration.
 */
#include "KivOrbRenderers/OrbRendererCatalogue.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace kiv::orbs;

namespace {

constexpr double kStart = 788918400.0;

// A speaking voice: the level and bands swing between quiet and loud.
AudioSample speech(int frame)
{
    // The swing runs from 0 to 1, so the first value moves between 0 and 0.6.
    auto swing = static_cast<float>(0.5 + 0.5 * std::sin(frame * 0.7));
    return { 0.6f * swing, 0.5f * swing, 0.4f * swing, 0.3f * swing, 0.2f * swing, {} };
}

// One frame (advance and paint) of each of `alive` orbs of one kind per
// iteration; the time per orb is the iteration's time over `alive`.
void frame(benchmark::State& run, const OrbRendererKind* kind, int pixels, int alive)
{
    OrbInputs inputs;
    inputs.settings = { { "glow", 1.0 }, { "explosion", 0.4 } };
    std::vector<std::unique_ptr<OrbAnimation>> animations;
    for (int orb = 0; orb < alive; ++orb) {
        animations.push_back(kind->make(inputs));
        animations.back()->appear();
    }
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    QSizeF canvas(pixels, pixels);
    int count = 0;
    for (auto _ : run) {
        ++count;
        for (auto& animation : animations) {
            animation->advance(speech(count), canvas, kStart + count / 15.0, DragRotation {});
            // The orbs share one image, so clearing it is part of each orb's measured time.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            animation->paint(painter);
            painter.end();
            benchmark::DoNotOptimize(image.constBits());
        }
    }
    // The inverted rate gives milliseconds per orb: 10 orbs over 100 iterations in 2 s are 1000 /
    // 1000 / 2 = 0.5, and inverted 2 ms.
    run.counters["ms_per_orb"] = benchmark::Counter(static_cast<double>(alive) * static_cast<double>(run.iterations()) / 1000.0,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the application object is built, so this has to come first; no
    // display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    for (const auto& kind : orbRendererKinds()) {
        for (int pixels : { 256, 512 }) {
            auto name = kind.name.toStdString() + "/" + std::to_string(pixels);
            // The benchmark keeps the address of `kind` until it runs after the loop, so the
            // catalogue must hand out elements that outlive it.
            benchmark::RegisterBenchmark(name.c_str(), frame, &kind, pixels, 1)->Unit(benchmark::kMillisecond);
        }
        auto alive = kind.name.toStdString() + "/256/ten-alive";
        benchmark::RegisterBenchmark(alive.c_str(), frame, &kind, 256, 10)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
