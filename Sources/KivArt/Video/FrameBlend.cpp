/*
 * Blends a forward and a backward version of one video frame into a single PNG. Both files are
 * decoded to RGBA, the backward one is stretched to the forward one's size if they differ, and it
 * is then laid over the forward one with the given weight. The result goes to a temporary file
 * that is renamed to the output path as the last step.
 */
#include "KivArtVideo/VideoEbSynth.h"

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace kiv::art {

namespace {

// stb allocates the pixels, so they have to go back through stb and not through `delete`.
struct PixelsDeleter {
    void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};

struct Picture {
    int width { 0 };
    int height { 0 };
    std::unique_ptr<unsigned char, PixelsDeleter> pixels;
};

constexpr int kChannels = 4;

// RGBA pixels of a PNG (or any picture stb reads) within the side limit.
std::optional<Picture> decoded(const std::string& path)
{
    Picture picture;
    int channels = 0;
    // The header alone is read first, so a picture beyond the side limit is refused before memory
    // for its pixels is taken.
    if (!stbi_info(path.c_str(), &picture.width, &picture.height, &channels) || picture.width <= 0 || picture.height <= 0
        || picture.width > kMaxSide || picture.height > kMaxSide)
        return std::nullopt;
    // Four channels are requested whatever the file has; a picture without alpha comes back fully
    // opaque.
    picture.pixels.reset(stbi_load(path.c_str(), &picture.width, &picture.height, &channels, kChannels));
    if (!picture.pixels)
        return std::nullopt;
    return picture;
}

// Widened before multiplying, as an int would overflow at 40,000 by 20,000 pixels: 3.2 billion
// bytes.
std::size_t byteCount(int width, int height) { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kChannels; }

} // namespace

Expected<void> blendPNG(const std::string& forwardPath, const std::string& backwardPath, double backwardAlpha,
    const std::string& outputPath, std::int64_t frameIndex)
{
    auto forward = decoded(forwardPath);
    if (!forward)
        return fail(ebsynth_error::blendFailed(frameIndex, fmt::format("could not decode forward pass at {}", forwardPath)));
    auto backward = decoded(backwardPath);
    if (!backward)
        return fail(ebsynth_error::blendFailed(frameIndex, fmt::format("could not decode backward pass at {}", backwardPath)));
    const int width = forward->width;
    const int height = forward->height;
    // Lives outside the branch below because `over` may point into it until the blend is done.
    std::vector<unsigned char> stretched;
    const unsigned char* over = backward->pixels.get();
    if (backward->width != width || backward->height != height) {
        stretched.resize(byteCount(width, height));
        // The zeros after the sizes mean tightly packed rows, and the 3 names the alpha channel so
        // that colours are weighted by it when pixels are mixed.
        if (!stbir_resize_uint8_generic(backward->pixels.get(), backward->width, backward->height, 0, stretched.data(), width, height, 0,
                kChannels, 3, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr))
            return fail(ebsynth_error::blendFailed(frameIndex, fmt::format("could not create CGContext ({}x{})", width, height)));
        over = stretched.data();
    }
    const double alpha = std::clamp(backwardAlpha, 0.0, 1.0);
    std::vector<unsigned char> blended(byteCount(width, height));
    const unsigned char* under = forward->pixels.get();
    for (std::size_t at = 0; at < blended.size(); at += kChannels) {
        // Premultiplied source-over: c = a·B + (1 − a·B_alpha)·F.
        double forwardAlpha = under[at + 3] / 255.0;
        double backAlpha = over[at + 3] / 255.0;
        // The share of the forward pixel that stays visible. With a weight of 0.25 and both pixels
        // opaque, 200 over 100 gives 0.25 · 200 + 0.75 · 100 = 125. Where the backward pixel is
        // fully transparent the share is 1 and the forward pixel stays as it is.
        double keep = 1.0 - alpha * backAlpha;
        double resultAlpha = alpha * backAlpha + keep * forwardAlpha;
        for (int channel = 0; channel < 3; ++channel) {
            double premultiplied = alpha * (over[at + channel] / 255.0) * backAlpha + keep * (under[at + channel] / 255.0) * forwardAlpha;
            // PNG stores colours not multiplied by alpha, so the alpha is divided out again. Where
            // both pixels are fully transparent it is 0, and the colour becomes 0 instead of a
            // division by zero.
            double straight = resultAlpha > 0 ? premultiplied / resultAlpha : 0;
            blended[at + channel] = static_cast<unsigned char>(std::lround(std::clamp(straight, 0.0, 1.0) * 255.0));
        }
        blended[at + 3] = static_cast<unsigned char>(std::lround(std::clamp(resultAlpha, 0.0, 1.0) * 255.0));
    }
    // Written beside the output, so the rename stays in one directory and no half-written picture
    // appears under the final name. The name depends on the output path alone, so two blends to
    // the same output must not run at once.
    auto temporary = outputPath + ".blend-tmp.png";
    if (!stbi_write_png(temporary.c_str(), width, height, kChannels, blended.data(), width * kChannels)) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return fail(ebsynth_error::blendFailed(frameIndex, fmt::format("could not create PNG destination at {}", outputPath)));
    }
    std::error_code error;
    std::filesystem::rename(temporary, outputPath, error);
    if (error) {
        // Reusing `error` here is fine, since it has been tested already and the message does not
        // quote it.
        std::filesystem::remove(temporary, error);
        return fail(ebsynth_error::blendFailed(frameIndex, fmt::format("CGImageDestinationFinalize failed at {}", outputPath)));
    }
    return {};
}

} // namespace kiv::art
