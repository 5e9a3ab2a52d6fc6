/*
 * Scales encoded pictures to PNG with the stb libraries, from file to file or in memory.
 * writeThumbnail and writeThumbnailToWidth only work out the target size and leave the rest to
 * writeScaled; scaledPNG goes through the same steps on bytes. Both paths read the size from the
 * header, decode, resize and encode, and give up quietly at the first step that fails. pictureSize
 * decodes as well but keeps just the measures.
 */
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

// stb allocates the pixels, so stb must free them; as a unique_ptr deleter this covers each early
// return.
struct PixelsDeleter {
    void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};

// Larger pictures are not worth decoding for a thumbnail.
constexpr int kLargestSide = 16384;

// Output callback for stbi_write_png_to_func: context is the std::string that scaledPNG passes,
// and bytes are appended in the order they come.
void appendBytes(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// Writes the picture at `source` scaled to the size `scale` gives for its
// own, when it gives one of at least a pixel each way.
template <typename Scale>
void writeScaled(const std::string& source, const std::string& destination, Scale scale)
{
    int width = 0, sourceHeight = 0, channels = 0;
    // The header alone tells the size, so an oversized picture is refused before memory is taken
    // for its pixels.
    if (!stbi_info(source.c_str(), &width, &sourceHeight, &channels) || width <= 0 || sourceHeight <= 0 || width > kLargestSide
        || sourceHeight > kLargestSide)
        return;
    auto [scaledWidth, height] = scale(width, sourceHeight);
    if (scaledWidth <= 0 || height <= 0)
        return;
    std::unique_ptr<unsigned char, PixelsDeleter> pixels(stbi_load(source.c_str(), &width, &sourceHeight, &channels, 0));
    if (!pixels)
        return;
    // The size_t cast comes first so the product is not worked out in int. The 0 passed to
    // stbi_load keeps the picture's own channels, so each pixel takes that many bytes here.
    std::vector<unsigned char> scaled(static_cast<std::size_t>(scaledWidth) * height * channels);
    if (!stbir_resize_uint8(pixels.get(), width, sourceHeight, 0, scaled.data(), scaledWidth, height, 0, channels))
        return;
    // Written beside the destination and then renamed, so a reader does not meet a half-written
    // PNG and a failed write leaves an earlier thumbnail as it was.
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

} // namespace

std::optional<std::string> scaledPNG(std::string_view picture, int width)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(picture.data());
    // stb takes the length as an int; the cap keeps it from turning negative.
    const auto length = static_cast<int>(std::min<std::size_t>(picture.size(), std::numeric_limits<int>::max()));
    int sourceWidth = 0, sourceHeight = 0, channels = 0;
    if (width <= 0 || !stbi_info_from_memory(bytes, length, &sourceWidth, &sourceHeight, &channels) || sourceWidth <= 0 || sourceHeight <= 0
        || sourceWidth > kLargestSide || sourceHeight > kLargestSide)
        return std::nullopt;
    std::unique_ptr<unsigned char, PixelsDeleter> pixels(stbi_load_from_memory(bytes, length, &sourceWidth, &sourceHeight, &channels, 0));
    if (!pixels)
        return std::nullopt;
    // Rounded, and at least one pixel: 1000x335 at width 256 gives 85.76, so 86, while 16000x10 at
    // width 100 gives 0.06, so 1.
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
    // 1920x1080 at height 256 gives 455.1, so 455 wide; a very narrow picture still gets one
    // pixel.
    writeScaled(source, destination, [height](int width, int sourceHeight) {
        return std::pair { std::max(1, static_cast<int>(std::lround(static_cast<double>(width) * height / sourceHeight))), height };
    });
}

void writeThumbnailToWidth(const std::string& source, const std::string& destination, int width)
{
    // The cast cuts: 1000x335 at width 256 gives 85, and 1000x3 gives 0.77, so 0, which makes
    // writeScaled return before it decodes.
    writeScaled(source, destination, [width](int sourceWidth, int sourceHeight) {
        return std::pair { width, static_cast<int>(static_cast<double>(sourceHeight) / sourceWidth * width) };
    });
}

std::optional<std::pair<int, int>> pictureSize(std::string_view bytes)
{
    int width = 0, height = 0, channels = 0;
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    // A full decode, not just the header, so bytes whose pixels stb cannot read have no size.
    std::unique_ptr<unsigned char, PixelsDeleter> pixels(
        stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), &width, &height, &channels, 0));
    if (!pixels || width <= 0 || height <= 0)
        return std::nullopt;
    return std::pair { width, height };
}

} // namespace kiv::imagegen
