/*
 * Renders art code to a PNG of exactly the pixel size of a given PNG frame. The frame only
 * supplies that size; its pixels take no part in the drawing. The size goes to the renderer, and
 * the header parser that read it then checks the bytes that come back, before anything is written
 * to disk. Failures come back as messages, and the object holds just the ports it was built with.
 */
#include "KivArtVideo/VideoFrameStylizer.h"

#include "KivArt/ArtBackend.h"
#include "KivArt/GenerativeArtManager.h"
#include "KivArtVideo/VideoAnimationManager.h"
#include "KivBase/FileDescriptor.h"
#include "KivBase/Files.h"

#include <stb_image.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace kiv::art {

namespace {

constexpr std::string_view kPNGSignature = "\x89PNG\r\n\x1a\n";

std::optional<std::pair<std::int64_t, std::int64_t>> pngDimensionsOf(std::string_view bytes)
{
    int width = 0, height = 0, channels = 0;
    // stb_image also reads JPEG, BMP and other formats, so the signature test comes first and
    // keeps them from passing as PNG.
    if (!bytes.starts_with(kPNGSignature)
        || !stbi_info_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), &width, &height, &channels)
        || width <= 0 || height <= 0)
        return std::nullopt;
    return std::pair<std::int64_t, std::int64_t> { width, height };
}

} // namespace

VideoFrameStylizer::VideoFrameStylizer(FrameRenderPorts ports)
    : m_ports(std::move(ports))
{
}

std::optional<std::pair<std::int64_t, std::int64_t>> VideoFrameStylizer::pngDimensions(const std::string& path)
{
    // The signature and the header chunk are all that is read. The path is
    // judged with its links followed, so a link at its end now is a swap.
    base::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid())
        return std::nullopt;
    std::string head(64, '\0');
    auto got = ::read(file.get(), head.data(), head.size());
    // A failed read gives -1, which becomes an empty string that the signature test turns down; a
    // short file leaves just the bytes it had.
    head.resize(static_cast<std::size_t>(std::max<ssize_t>(0, got)));
    return pngDimensionsOf(head);
}

Expected<StylizeResult> VideoFrameStylizer::stylize(const std::string& framePath, const std::string& code, const std::string& backend,
    const std::string& outputPath, base::Replace replace) const
{
    if (!isReadableFile(framePath))
        return fail(fmt::format("VideoFrameStylizer: source frame missing or unreadable at {}", framePath));
    auto size = pngDimensions(framePath);
    if (!size)
        return fail(fmt::format("VideoFrameStylizer: could not read pixel dimensions of {} \u2014 frame size not supported (not a PNG)", framePath));
    auto [width, height] = *size;
    // 4096x4096 passes and 4097x10 does not; the test runs before any rendering is paid for.
    if (width > kMaxSide || height > kMaxSide)
        return fail(fmt::format("VideoFrameStylizer: frame size not supported \u2014 {}x{} at {} (at most {} px a side)", width, height,
            framePath, kMaxSide));
    auto chosen = backend;
    if (chosen == "auto") {
        if (!m_ports.detectBackend)
            return fail(std::string(kNoDetection));
        chosen = m_ports.detectBackend(code);
    }
    // Tested after detection, so a detected glsl or blender is refused just like a named one.
    if (auto named = backendNamed(chosen); named == ArtBackend::glsl || named == ArtBackend::blender)
        return fail(notImplementedYet(*named));
    auto renderer = m_ports.renderer ? m_ports.renderer : ArtRenderPort::unavailable();
    auto start = std::chrono::steady_clock::now();
    auto png = chosen == "p5js" ? renderer->snapshotP5(code, P5RenderOptions { width, height, 0.5, 30, "#000" })
                                : renderer->snapshotSVG(code, SVGRenderOptions { width, height, "transparent", 10 });
    // The time covers the render alone, not the checks or the file write below.
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!png)
        return std::unexpected(png.error());
    auto rendered = pngDimensionsOf(png->bytes);
    if (!rendered)
        return fail("VideoFrameStylizer: NSImage \u2192 PNG encoding failed");
    // A 1920x1080 frame answered with 3840x2160, as a renderer drawing at double scale would give,
    // stops here.
    if (*rendered != *size)
        return fail(fmt::format("VideoFrameStylizer: the renderer answered {}x{} for a {}x{} frame", rendered->first, rendered->second, width,
            height));
    // A folder that cannot be made is not reported here: the write into it fails and supplies the
    // message.
    std::error_code ignored;
    auto output = std::filesystem::absolute(outputPath, ignored);
    std::filesystem::create_directories(output.parent_path(), ignored);
    if (auto written = base::writeResultFile(output.string(), png->bytes, replace); !written)
        return fail(fmt::format("VideoFrameStylizer: failed to write PNG to {} \u2014 {}", outputPath, written.error().message));
    return StylizeResult { output.string(), width, height, chosen, seconds };
}

} // namespace kiv::art
