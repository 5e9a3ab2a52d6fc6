#include "KivImageGen/Thumbnailer.h"

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

namespace kiv::imagegen {

namespace {

struct PixelsDeleter {
    void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};

// Larger pictures are not worth decoding for a thumbnail.
constexpr int kLargestSide = 16384;

void appendBytes(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

} // namespace

std::optional<std::string> scaledPNG(std::string_view picture, int width)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(picture.data());
    const auto length = static_cast<int>(std::min<std::size_t>(picture.size(), std::numeric_limits<int>::max()));
    int sourceWidth = 0, sourceHeight = 0, channels = 0;
    if (width <= 0 || !stbi_info_from_memory(bytes, length, &sourceWidth, &sourceHeight, &channels) || sourceWidth <= 0 || sourceHeight <= 0
        || sourceWidth > kLargestSide || sourceHeight > kLargestSide)
        return std::nullopt;
    std::unique_ptr<unsigned char, PixelsDeleter> pixels(stbi_load_from_memory(bytes, length, &sourceWidth, &sourceHeight, &channels, 0));
    if (!pixels)
        return std::nullopt;
    auto height = std::max(1, static_cast<int>(std::lround(static_cast<double>(sourceHeight) * width / sourceWidth)));
    std::vector<unsigned char> scaled(static_cast<std::size_t>(width) * height * channels);
    if (!stbir_resize_uint8(pixels.get(), sourceWidth, sourceHeight, 0, scaled.data(), width, height, 0, channels))
        return std::nullopt;
    std::string png;
    if (!stbi_write_png_to_func(appendBytes, &png, width, height, channels, scaled.data(), width * channels))
        return std::nullopt;
    return png;
}

void writeThumbnail(const std::string& source, const std::string& destination, int height)
{
    int width = 0, sourceHeight = 0, channels = 0;
    if (!stbi_info(source.c_str(), &width, &sourceHeight, &channels) || width <= 0 || sourceHeight <= 0 || width > kLargestSide
        || sourceHeight > kLargestSide || height <= 0)
        return;
    std::unique_ptr<unsigned char, PixelsDeleter> pixels(stbi_load(source.c_str(), &width, &sourceHeight, &channels, 0));
    if (!pixels)
        return;
    auto scaledWidth = std::max(1, static_cast<int>(std::lround(static_cast<double>(width) * height / sourceHeight)));
    std::vector<unsigned char> scaled(static_cast<std::size_t>(scaledWidth) * height * channels);
    if (!stbir_resize_uint8(pixels.get(), width, sourceHeight, 0, scaled.data(), scaledWidth, height, 0, channels))
        return;
    auto temporary = destination + ".tmp";
    if (!stbi_write_png(temporary.c_str(), scaledWidth, height, channels, scaled.data(), scaledWidth * channels)) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return;
    }
    std::error_code renamed;
    std::filesystem::rename(temporary, destination, renamed);
    if (renamed)
        std::filesystem::remove(temporary, renamed);
}

} // namespace kiv::imagegen
