#include "KivOrbRenderers/OrbRendererCatalogue.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace kiv::orbs;

namespace {

constexpr double kStart = 788918400.0;

// A speaking voice: the level and bands swing between quiet and loud.
AudioSample speech(int frame)
{
    auto swing = static_cast<float>(0.5 + 0.5 * std::sin(frame * 0.7));
    return { 0.6f * swing, 0.5f * swing, 0.4f * swing, 0.3f * swing, 0.2f * swing, {} };
}

void frame(benchmark::State& run, const OrbRendererKind* kind, int pixels)
{
    OrbInputs inputs;
    inputs.settings = { { "glow", 1.0 }, { "explosion", 0.4 } };
    auto animation = kind->make(inputs);
    animation->appear();
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    QSizeF canvas(pixels, pixels);
    int count = 0;
    for (auto _ : run) {
        ++count;
        animation->advance(speech(count), canvas, kStart + count / 15.0, DragRotation {});
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        animation->paint(painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    for (const auto& kind : orbRendererKinds()) {
        for (int pixels : { 256, 512 }) {
            auto name = kind.name.toStdString() + "/" + std::to_string(pixels);
            benchmark::RegisterBenchmark(name.c_str(), frame, &kind, pixels)->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
