#pragma once

#include "KivArt/ArtRenderPort.h"
#include "KivArt/WebArtSetup.h"
#include "KivBase/LibraryProduct.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::desktop {

// The art render port the brain holds from launch on. The renderer lives
// with Qt WebEngine in a library of its own, opened on the first render, so
// a launch maps neither. A library that cannot be opened fails that call
// and every later one with the same reason, as does every call while
// `refusal` says why the web engine cannot run.
class OnDemandArtRenderer final : public art::ArtRenderPort {
public:
    // `library` is the path of the library holding the maker.
    OnDemandArtRenderer(std::string library, art::WebArtSetup setup, std::optional<Error> refusal = std::nullopt);

    Expected<art::PngImage> snapshotSVG(const std::string& svg, const art::SVGRenderOptions& options) override;
    Expected<art::PngImage> snapshotP5(const std::string& sketch, const art::P5RenderOptions& options) override;
    Expected<art::PngImage> snapshotThree(const std::string& scene, const art::ThreeRenderOptions& options) override;

    // The opened renderer (tests reach its live views through it).
    Expected<art::ArtRenderPort*> loaded();

private:
    base::LibraryProduct<art::ArtRenderPort> m_product;
    art::WebArtSetup m_setup;
};

} // namespace kiv::desktop
