#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Subscription.h"
#include "KivImageGen/CreationItem.h"
#include "KivImageGen/ImageGenEngine.h"
#include "KivImageGen/ImageGenTools.h"
#include "KivUserDefaults/UserDefaults.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv::imagelibrary {
class ImageLibrary;
struct ImageRecord;
}

namespace kiv::imagegen {

// Where the art apps keep their pieces, under the support folder, and what
// each folder holds.
struct ArtFolder {
    std::string_view name;
    std::string_view mediaType;
    // A folder per piece, or one JSON file per piece.
    bool piecesAreFolders;
};

inline constexpr std::array<ArtFolder, 7> kArtFolders { {
    { "halftone_creations", "model/kiv-halftone", true },
    { "zevud3e_creations", "model/kiv-trace", true },
    { "spawner_creations", "model/kiv-spawner", true },
    { "intersector_creations", "model/kiv-intersector", true },
    { "vovuvirodi_creations", "model/kiv-vovuvirodi", true },
    { "sculptures", "model/kiv-sculpture", false },
    { "avatars", "model/kiv-avatar", false },
} };

// The one list of everything the user's agents made, newest first, which
// the creations drawer, the gallery and the web designer show. It lives in
// memory only: producers register each new creation, and a merge adds the
// image library's newest pictures and the art apps' pieces already on disk.
// It also keeps the drawer's height, the one thing it stores.
//
// Every member runs on the main queue's thread; the library and folder reads
// of a merge, deletes, tags and regenerations run on threads of the list's
// own, which touch none of its state and hand their results back through the
// main queue.
class CreationsList : public std::enable_shared_from_this<CreationsList> {
public:
    static constexpr std::size_t kMaxItems = 40;
    static constexpr int kLibraryPage = 40;
    static constexpr double kDefaultOpenHeight = 110;
    static constexpr std::string_view kLastOpenHeightKey = "kiv.creations.banner.lastOpenHeight";
    // A meta or piece file larger than this is not parsed.
    static constexpr std::size_t kLargestPieceFile = 1024 * 1024;

    struct Options {
        std::shared_ptr<MainQueue> mainQueue {};
        // Where the drawer's last open height is kept; none keeps it in memory.
        std::optional<defaults::UserDefaults> settings {};
        // The folder holding the art folders; empty lists no art pieces.
        std::string artRoot {};
        std::function<std::chrono::system_clock::time_point()> now {};
    };

    // What regeneration runs through: the image engine and the canvas.
    struct Generation {
        std::function<std::shared_ptr<ImageGenEngine>()> engine {};
        CanvasDelivery deliver {};
        // Hears why a regeneration made no picture.
        std::function<void(const std::string& cause)> failed {};
    };

    enum class Change {
        items,
        drawer,
    };
    using Observer = std::function<void(Change)>;

    static std::shared_ptr<CreationsList> create(Options options);
    ~CreationsList();
    CreationsList(const CreationsList&) = delete;
    CreationsList& operator=(const CreationsList&) = delete;

    const std::shared_ptr<MainQueue>& mainQueue() const { return m_options.mainQueue; }

    const std::vector<CreationItem>& items() const { return m_items; }
    // Puts `item` first, replacing a listed item of the same id, and keeps
    // the first kMaxItems.
    void registerItem(CreationItem item);

    // Sets the library (a later call only replaces it) and runs the first
    // merge once; `done` runs on the main queue when that merge is in.
    void seedIfNeeded(std::shared_ptr<imagelibrary::ImageLibrary> library, std::function<void()> done = {});
    // Merges again once a library is set; `done` runs on the main queue after.
    void refresh(std::function<void()> done = {});
    // Off the list at once; a library picture's record and files are deleted
    // in the background.
    void remove(const std::string& id);
    void addTags(const std::string& id, std::vector<std::string> tags);
    // Makes a listed library picture again from its prompt and size on
    // `backend` (its own file as the reference for `kontext`) and shows it on
    // the canvas; the engine lists the new picture.
    void regenerate(const std::string& id, ImageGenBackend backend);

    const std::shared_ptr<imagelibrary::ImageLibrary>& library() const { return m_library; }
    bool isSeeded() const { return m_seeded; }

    double drawerHeight() const { return m_drawerHeight; }
    // A height above 0 also becomes the last open height.
    void setDrawerHeight(double height);
    double lastOpenHeight() const { return m_lastOpenHeight; }
    void setLastOpenHeight(double height);
    bool isDrawerOpen() const { return m_drawerHeight > 0; }

    // Called on the main queue after each change.
    [[nodiscard]] Subscription observe(Observer observer);

    // Set once by the program that composes the image engine, on any thread.
    void setGeneration(Generation generation);

    // The pieces in the art folders under `root`, in folder order.
    static std::vector<CreationItem> scanArtFolders(const std::string& root, std::chrono::system_clock::time_point now);
    static CreationItem itemForLibraryRecord(const imagelibrary::ImageRecord& record, std::chrono::system_clock::time_point now);

private:
    explicit CreationsList(Options options);

    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void merge(std::function<void()> done);
    void finishMerge(std::vector<CreationItem> found);
    void inBackground(std::function<void()> work);
    void notify(Change change);
    std::chrono::system_clock::time_point now() const;
    Generation generation() const;

    Options m_options;
    std::vector<CreationItem> m_items;
    std::shared_ptr<imagelibrary::ImageLibrary> m_library;
    bool m_seeded { false };
    double m_drawerHeight { 0 };
    double m_lastOpenHeight { kDefaultOpenHeight };

    std::mutex m_observersMutex;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> m_observers;
    std::uint64_t m_nextObserver { 0 };

    mutable std::mutex m_generationMutex;
    Generation m_generation;

    std::mutex m_workersMutex;
    std::vector<Worker> m_workers;
};

} // namespace kiv::imagegen
