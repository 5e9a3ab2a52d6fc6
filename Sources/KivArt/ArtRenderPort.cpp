/*
 * Answers each snapshot call with the fixed error text kArtRendererUnavailable, so a program that
 * cannot render still has a real port to hand around instead of a null pointer.
 */
#include "KivArt/ArtRenderPort.h"

namespace kiv::art {

namespace {

class UnavailableArtRenderPort final : public ArtRenderPort {
public:
    Expected<PngImage> snapshotSVG(const std::string&, const SVGRenderOptions&) override
    {
        return fail(kArtRendererUnavailable);
    }
    Expected<PngImage> snapshotP5(const std::string&, const P5RenderOptions&) override
    {
        return fail(kArtRendererUnavailable);
    }
    Expected<PngImage> snapshotThree(const std::string&, const ThreeRenderOptions&) override
    {
        return fail(kArtRendererUnavailable);
    }
};

} // namespace

std::shared_ptr<ArtRenderPort> ArtRenderPort::unavailable()
{
    // The class holds no state, so one shared instance serves every caller.
    static const auto port = std::make_shared<UnavailableArtRenderPort>();
    return port;
}

} // namespace kiv::art
