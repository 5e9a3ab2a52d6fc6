#pragma once

#include "KivArt/ArtRenderPort.h"
#include "KivArt/WebArtSetup.h"
#include "KivArtWeb/ArtScheme.h"
#include "KivArtWeb/WebArtJob.h"

#include <QPointer>
#include <QWebEngineView>

#include <memory>
#include <semaphore>

namespace kiv::art::web {

using art::MicrophoneStatus;
using art::WebArtSetup;

// Renders SVG, p5.js and three.js in confined offscreen views on the main
// thread, each page in a view of its own (and so a renderer process of its
// own). A caller on another thread waits; at most four renders run at once,
// the others wait their turn within their own time limit, which counts
// from the call. A call made on the main thread would wait on itself, so it
// errs instead.
class WebArtRenderer final : public ArtRenderPort {
public:
    static constexpr int kSideLimit = 4096;
    static constexpr int kConcurrentRenders = 4;

    explicit WebArtRenderer(WebArtSetup setup);
    ~WebArtRenderer() override;

    Expected<PngImage> snapshotSVG(const std::string& svg, const SVGRenderOptions& options) override;
    Expected<PngImage> snapshotP5(const std::string& sketch, const P5RenderOptions& options) override;
    Expected<PngImage> snapshotThree(const std::string& scene, const ThreeRenderOptions& options) override;

    // Views that keep running, made and owned on the main thread, loading
    // when they are returned. A live scene opens the microphone only with
    // `enableAudioInput` and the user's decision authorized.
    Expected<std::unique_ptr<QWebEngineView>> liveP5View(const std::string& sketch, const P5RenderOptions& options);
    Expected<std::unique_ptr<QWebEngineView>> liveThreeView(const std::string& scene, const ThreeRenderOptions& options);

    // The profile's scheme handler, made on first use on the main thread.
    ArtSchemeHandler& pages();
    QWebEngineProfile& profile();

private:
    Expected<PngImage> run(const std::string& renderer, std::int64_t width, std::int64_t height, double limitSeconds,
        std::function<Expected<SnapshotPlan>()> plan);

    WebArtSetup m_setup;
    std::counting_semaphore<kConcurrentRenders> m_slots { kConcurrentRenders };
    QPointer<QWebEngineProfile> m_profile;
    ArtSchemeHandler* m_pages { nullptr };
};

} // namespace kiv::art::web

extern "C" std::unique_ptr<kiv::art::ArtRenderPort> kivMakeWebArtRenderer(const kiv::art::WebArtSetup& setup);

// The live views of the renderer the maker made, for a holder of only its
// port, found by name as the maker is; an error for any other port.
namespace kiv::art::web {
using LiveP5View = kiv::Expected<std::unique_ptr<QWebEngineView>>(
    kiv::art::ArtRenderPort& renderer, const std::string& sketch, const kiv::art::P5RenderOptions& options);
using LiveThreeView = kiv::Expected<std::unique_ptr<QWebEngineView>>(
    kiv::art::ArtRenderPort& renderer, const std::string& scene, const kiv::art::ThreeRenderOptions& options);
inline constexpr const char* kLiveP5ViewSymbol = "kivLiveP5View";
inline constexpr const char* kLiveThreeViewSymbol = "kivLiveThreeView";
} // namespace kiv::art::web
extern "C" kiv::Expected<std::unique_ptr<QWebEngineView>> kivLiveP5View(
    kiv::art::ArtRenderPort& renderer, const std::string& sketch, const kiv::art::P5RenderOptions& options);
extern "C" kiv::Expected<std::unique_ptr<QWebEngineView>> kivLiveThreeView(
    kiv::art::ArtRenderPort& renderer, const std::string& scene, const kiv::art::ThreeRenderOptions& options);
