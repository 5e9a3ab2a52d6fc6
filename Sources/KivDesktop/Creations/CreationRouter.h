#pragma once

#include "KivDesktop/Creations/GalleryEntry.h"
#include "KivImageGen/CreationItem.h"
#include "KivImageLibrary/ImageRecord.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kiv::appcontrol {
class Creations3DRendererRegistry;
}

namespace kiv::desktop {

// Where an opened creation goes. Computing a route reads the files it
// needs; carrying it out (CreationRouteRunner) touches the canvas, the dock
// or the system's applications.
namespace route {
// A page for the canvas, posted as the write request's object.
struct CanvasPost {
    std::string title;
    std::string content;
    std::optional<std::string> attachmentPath {};
    std::optional<std::string> mediaType {};
    friend bool operator==(const CanvasPost&, const CanvasPost&) = default;
};
// A video: its file address written straight onto the canvas, replacing it.
struct CanvasWrite {
    std::string title;
    std::string content;
    std::string attachmentPath;
    std::string mediaType;
    friend bool operator==(const CanvasWrite&, const CanvasWrite&) = default;
};
// The producer app to the front, then asked to open the creation.
struct OpenInProducer {
    std::string appID;
    std::string mediaType;
    std::string id;
    friend bool operator==(const OpenInProducer&, const OpenInProducer&) = default;
};
// The file handed to the system's application for its type.
struct OpenFile {
    std::string path;
    friend bool operator==(const OpenFile&, const OpenFile&) = default;
};
struct Nothing {
    friend bool operator==(const Nothing&, const Nothing&) = default;
};
} // namespace route

using CreationRoute = std::variant<route::Nothing, route::CanvasPost, route::CanvasWrite, route::OpenInProducer, route::OpenFile>;

// The routes of one creation. Files are read in full, bounded: an unreadable
// or oversized file routes nowhere, with one log line for the size.
class CreationRouter {
public:
    static constexpr std::size_t kMaxPictureBytes = 50 * 1024 * 1024;
    static constexpr std::size_t kMaxAudioBytes = 100 * 1024 * 1024;

    // The six 3D kinds the drawer and popover leave off the canvas.
    static bool isShowroom(std::string_view mediaType);
    // The app that makes a kind of creation.
    static std::optional<std::string_view> producerAppID(std::string_view mediaType);

    // A drawer click: showroom kinds go nowhere.
    static CreationRoute openInCanvas(const imagegen::CreationItem& item);
    // A video as its address; a song as its player page; anything else as a picture page.
    static CreationRoute openInCanvasNonShowroom(const imagegen::CreationItem& item);
    // A picture of the library as its page; no attachment.
    static CreationRoute display(const imagelibrary::ImageRecord& record);
    // Whether the creation is a song, whose page carries the whole file.
    static bool isSong(const imagegen::CreationItem& item);
    // The gallery's open-in-canvas of a creation; the registry only on the
    // main thread, a song's file read off it.
    static CreationRoute openBannerItemInCanvas(const imagegen::CreationItem& item, const appcontrol::Creations3DRendererRegistry& renderers);
    // The gallery's primary open: pictures to the canvas, made things to their app, the rest to the system.
    static CreationRoute openEntryInNativeApp(const GalleryEntry& entry);

    // The page of a 3D creation's inline preview: a particle piece's own
    // player, else a builder's page, else the tilting card of its picture
    // with the given badge; none when all fail. The registry only on the main thread.
    static std::optional<std::string> previewPage(const imagegen::CreationItem& item, const appcontrol::Creations3DRendererRegistry& renderers,
        std::string_view fallbackLabel, std::string_view fallbackAccent);

    // Whether the system's application may open `path`: a regular file (links
    // resolved) whose extension names a picture, sound, video or 3D model.
    static bool opensWithSystem(const std::string& path);
    // The file's bytes when it is a regular file of at most `maxBytes`.
    static std::optional<std::string> readBounded(const std::string& path, std::size_t maxBytes);
};

} // namespace kiv::desktop
