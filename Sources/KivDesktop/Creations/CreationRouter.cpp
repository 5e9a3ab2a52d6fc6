/*
 * Decides what opening a creation means and returns it as a CreationRoute value, without touching
 * the canvas or the dock itself. The media type picks the branch: videos travel as a file address,
 * songs and pictures as a page built from their bytes, 3D kinds as a registry page or a card made
 * from their picture. File contents come in through readBounded(), and a failed read ends in
 * Nothing or no page. The order of the checks matters, since one kind can match several of them.
 */
#include "KivDesktop/Creations/CreationRouter.h"

#include "KivAppControl/AppHooks.h"
#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivDesktop/Creations/CreationMedia.h"
#include "KivDesktop/Creations/Interactive3DPage.h"
#include "KivImageGen/ImageGenEngine.h"
#include "KivImageGen/ImageGenTools.h"
#include "KivMusicGen/MusicCanvasHTML.h"
#include "KivText/Text.h"

#include <QUrl>

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

namespace kiv::desktop {

namespace {

constexpr std::string_view kVovuvirodi = "model/kiv-vovuvirodi";

// The size is written out, so it has to match the rows: a larger one would leave empty strings at
// the end, and an empty media type would then count as showroom.
constexpr std::array<std::string_view, 6> kShowroomKinds { "model/kiv-sculpture", "model/kiv-avatar", "model/kiv-halftone", "model/kiv-trace",
    "model/kiv-spawner", "model/kiv-intersector" };

// A row here does two things: it names the app that opens the kind, and it makes
// openBannerItemInCanvas() treat the kind as 3D. The last row is no showroom kind, so the two
// tables differ on purpose of lookup.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kProducers { {
    { "model/kiv-trace", "ai.qavo.apps.zevud3e" },
    { "model/kiv-halftone", "ai.qavo.apps.halftone" },
    { "model/kiv-spawner", "ai.qavo.apps.spawner" },
    { "model/kiv-intersector", "ai.qavo.apps.intersector" },
    { "model/kiv-sculpture", "ai.qavo.apps.sculpture" },
    { "model/kiv-avatar", "ai.qavo.apps.avatar" },
    { "model/kiv-vovuvirodi", "kiv.draft.particle_stage" },
} };

// What the system's application may be handed; ".desktop" files, scripts
// and programs never are, as creations also come from peers.
constexpr std::array<std::string_view, 31> kSystemOpenable { ".png", ".jpg", ".jpeg", ".gif", ".webp", ".heic", ".bmp", ".tif", ".tiff",
    ".mp3", ".m4a", ".aac", ".wav", ".flac", ".ogg", ".opus", ".aiff", ".mp4", ".mov", ".m4v", ".webm", ".mkv", ".avi", ".glb", ".gltf",
    ".obj", ".dae", ".usdz", ".stl", ".fbx", ".ply" };

// The unsigned char parameter matters, as std::tolower is undefined for negative values, which
// bytes above 127 may be as plain char.
std::string lowercased(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string fileURL(const std::string& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded().toStdString();
}

// May return an empty path, so callers that read the file test for that first.
std::string preferredPath(const imagegen::CreationItem& item)
{
    return item.thumbnailPath ? *item.thumbnailPath : item.filePath;
}

// The file is not read, so no size limit applies to videos.
CreationRoute videoWrite(const imagegen::CreationItem& item)
{
    return route::CanvasWrite { item.title, fileURL(item.filePath), item.filePath, item.mediaType };
}

std::optional<std::string> playerPage(const imagegen::CreationItem& item);

// Without a usable player page this goes nowhere; previewPage() instead falls back to the other
// pages.
CreationRoute vovuvirodiPlayer(const imagegen::CreationItem& item)
{
    auto page = playerPage(item);
    if (!page)
        return route::Nothing {};
    return route::CanvasPost { item.title, std::move(*page), std::nullopt, std::nullopt };
}

// A registry page wins over the card and needs no file. The card takes its label and accent from
// the kind's own row, where previewPage() uses the ones it is given.
CreationRoute interactive3D(const imagegen::CreationItem& item, const appcontrol::Creations3DRendererRegistry& renderers)
{
    if (auto page = renderers.htmlFor(item.mediaType, item.id))
        return route::CanvasPost { item.title, std::move(*page), std::nullopt, std::nullopt };
    auto imagePath = preferredPath(item);
    if (imagePath.empty())
        return route::Nothing {};
    auto bytes = CreationRouter::readBounded(imagePath, CreationRouter::kMaxPictureBytes);
    if (!bytes)
        return route::Nothing {};
    return route::CanvasPost { item.title, kivInteractive3DHTML(*bytes, mediaTypeShortLabel(item.mediaType), kivAccent(item.mediaType)), std::nullopt,
        std::nullopt };
}

// Looks beside the creation's file: "/c/42/scene.json" leads to "/c/42/player.html". Bytes that
// are not UTF-8 are turned down, because the page goes on as text in a JSON object or a QString.
std::optional<std::string> playerPage(const imagegen::CreationItem& item)
{
    auto page = CreationRouter::readBounded(base::parentDirectory(item.filePath) + "/player.html", CreationRouter::kMaxPictureBytes);
    if (!page || !text::isValidUtf8(*page))
        return std::nullopt;
    return page;
}

} // namespace

std::optional<std::string> CreationRouter::previewPage(const imagegen::CreationItem& item, const appcontrol::Creations3DRendererRegistry& renderers,
    std::string_view fallbackLabel, std::string_view fallbackAccent)
{
    // A missing player page is not the end here; the registry and then the picture card are still
    // tried.
    if (item.mediaType == "model/kiv-vovuvirodi") {
        if (auto page = playerPage(item))
            return page;
    }
    if (auto page = renderers.htmlFor(item.mediaType, item.id))
        return page;
    auto imagePath = preferredPath(item);
    if (imagePath.empty())
        return std::nullopt;
    auto bytes = readBounded(imagePath, kMaxPictureBytes);
    if (!bytes)
        return std::nullopt;
    return kivInteractive3DHTML(*bytes, fallbackLabel, fallbackAccent);
}

bool CreationRouter::isShowroom(std::string_view mediaType)
{
    return std::ranges::find(kShowroomKinds, mediaType) != kShowroomKinds.end();
}

// The view points into the constant table, so it stays valid after the call.
std::optional<std::string_view> CreationRouter::producerAppID(std::string_view mediaType)
{
    auto found = std::ranges::find(kProducers, mediaType, &std::pair<std::string_view, std::string_view>::first);
    return found == kProducers.end() ? std::nullopt : std::optional(found->second);
}

std::optional<std::string> CreationRouter::readBounded(const std::string& path, std::size_t maxBytes)
{
    std::error_code error;
    // Links are resolved first, because the read at the end does not follow one; a path that
    // doesn't exist fails here.
    auto resolved = std::filesystem::canonical(path, error);
    if (error)
        return std::nullopt;
    auto size = std::filesystem::file_size(resolved, error);
    // This check gives the log line its reason. A size that can't be found is not fatal, and the
    // read gets `maxBytes` again because the file may grow in between.
    if (!error && size > maxBytes) {
        base::KIVLog::info("Not reading " + path + ": it is larger than " + std::to_string(maxBytes / (1024 * 1024)) + " MiB", "Creations");
        return std::nullopt;
    }
    return base::readRegularFileNoFollow(resolved.string(), maxBytes);
}

bool CreationRouter::opensWithSystem(const std::string& path)
{
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    if (error || !std::filesystem::is_regular_file(resolved, error)) {
        base::KIVLog::info("Not opening " + path + ": it is no regular file", "Creations");
        return false;
    }
    // The extension is that of the resolved file, not of the link: "a.png" pointing to "run.sh" is
    // judged as ".sh" and turned down. Lowercasing lets ".PNG" pass.
    auto extension = lowercased(resolved.extension().string());
    if (std::ranges::find(kSystemOpenable, extension) == kSystemOpenable.end()) {
        base::KIVLog::info("Not opening " + path + ": its type is not a picture, sound, video or 3D model", "Creations");
        return false;
    }
    return true;
}

CreationRoute CreationRouter::openInCanvas(const imagegen::CreationItem& item)
{
    if (isShowroom(item.mediaType))
        return route::Nothing {};
    return openInCanvasNonShowroom(item);
}

bool CreationRouter::isSong(const imagegen::CreationItem& item)
{
    return item.mediaType.starts_with("audio/");
}

CreationRoute CreationRouter::openInCanvasNonShowroom(const imagegen::CreationItem& item)
{
    // Comes before the read, so a video larger than the picture limit still opens.
    if (item.mediaType.starts_with("video/"))
        return videoWrite(item);
    const bool audio = isSong(item);
    auto bytes = readBounded(item.filePath, audio ? kMaxAudioBytes : kMaxPictureBytes);
    if (!bytes)
        return route::Nothing {};
    // A song without a backend is shown as "Audio", and a missing prompt becomes an empty one.
    auto content = audio
        ? musicgen::musiccanvas::build(*bytes, item.title, item.prompt.value_or(""), item.backend.empty() ? "Audio" : item.backend, item.durationSeconds)
        : imagegen::imagecanvas::html(item.title, *bytes, item.width, item.height, item.backend, item.model);
    return route::CanvasPost { item.title, std::move(content), item.filePath, item.mediaType };
}

CreationRoute CreationRouter::display(const imagelibrary::ImageRecord& record)
{
    // A record without a prompt gets an empty title.
    auto title = record.prompt ? imagegen::ImageGenEngine::truncatedTitle(*record.prompt) : std::string();
    auto bytes = readBounded(record.filePath, kMaxPictureBytes);
    if (!bytes)
        return route::Nothing {};
    // Built before the return, which moves `title` away.
    auto content = imagegen::imagecanvas::html(title, *bytes, record.width, record.height, record.backend, record.model.value_or(""));
    return route::CanvasPost { std::move(title), std::move(content), std::nullopt, std::nullopt };
}

CreationRoute CreationRouter::openBannerItemInCanvas(const imagegen::CreationItem& item, const appcontrol::Creations3DRendererRegistry& renderers)
{
    if (item.mediaType.starts_with("video/"))
        return videoWrite(item);
    // Has to precede the producer check: this kind has a producer row too and would otherwise get
    // the picture card instead of its own player.
    if (item.mediaType == kVovuvirodi)
        return vovuvirodiPlayer(item);
    // A song's player page, as a turn's song shows: "Open in Canvas" never hands it to another program.
    if (isSong(item))
        return openInCanvasNonShowroom(item);
    // Used only as a test for the 3D kinds; the app itself is not opened from here.
    if (producerAppID(item.mediaType))
        return interactive3D(item, renderers);
    return route::OpenFile { preferredPath(item) };
}

CreationRoute CreationRouter::openEntryInNativeApp(const GalleryEntry& entry)
{
    if (const auto* record = entry.record())
        return display(*record);
    // Relies on an entry without a record holding an item, as the pointer is not tested.
    const auto& item = *entry.item();
    if (auto appID = producerAppID(item.mediaType))
        return route::OpenInProducer { std::string(*appID), item.mediaType, item.id };
    return route::OpenFile { preferredPath(item) };
}

} // namespace kiv::desktop
