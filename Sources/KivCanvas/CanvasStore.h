#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivCanvas/CanvasHistoryEntry.h"
#include "KivCanvas/CanvasLog.h"
#include "KivCanvas/CanvasPersistence.h"
#include "KivCanvas/CanvasProperty.h"
#include "KivCanvas/CanvasRecords.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::canvas {

using CanvasEntryHook = std::function<void(const CanvasHistoryEntry&)>;

// The state of the one shared canvas: what is shown and how, the creative
// stage and its timeline, the live SVG stream, the recorded history and the
// folders it is filed in. Bound to one thread (the program's main queue):
// every member is used there, observers are told there, and the disk writes
// run there inside the operation that causes them. It never reports a
// failure to its callers: the memory change stands and the failure is logged.
class CanvasStore {
public:
    static constexpr std::array<std::string_view, 5> stageNames { "", "Structure", "Color & Surface", "Detail", "Polish" };
    static constexpr std::size_t historyCap = 100;

    struct Options {
        CanvasPersistence::Options persistence {};
    };

    // A store in memory only.
    CanvasStore();
    // A store whose history and folders live under `directory` (the
    // program's data folder). When the files cannot be prepared it logs why
    // and runs in memory only.
    explicit CanvasStore(const std::string& directory);
    CanvasStore(const std::string& directory, Options options);
    CanvasStore(const CanvasStore&) = delete;
    CanvasStore& operator=(const CanvasStore&) = delete;

    template <typename T>
    using Settable = CanvasProperty<T, PropertyAccess::anyCaller>;
    template <typename T>
    using StoreSet = CanvasProperty<T, PropertyAccess::storeOnly>;

    // Assigning "" clears the image, attachment, media type and 3D fields.
    Settable<std::string> content;
    Settable<std::string> title { "Untitled" };
    Settable<bool> isPresented { false };
    Settable<bool> userDismissed { false };
    Settable<bool> isFullScreen { false };
    StoreSet<std::optional<std::string>> currentImageData;
    StoreSet<std::optional<std::string>> currentImageMime;
    StoreSet<std::optional<std::string>> attachmentPath;
    StoreSet<std::optional<std::string>> mediaType;
    StoreSet<std::optional<std::string>> current3DCreationID;
    StoreSet<std::optional<std::string>> current3DMediaType;
    // Newest first, at most `historyCap` after every insertion.
    Settable<std::vector<CanvasHistoryEntry>> historyEntries;
    Settable<bool> isLoading { false };
    Settable<bool> showHistoryPopover { false };
    Settable<std::optional<Uuid>> fireworksToken;
    Settable<bool> isStreaming { false };
    Settable<std::int64_t> currentStage { 0 };
    Settable<std::string> currentStageName;
    Settable<std::vector<ProcessTimelineFrame>> processTimeline;
    Settable<std::vector<CreationsFolder>> creationsFolders;
    Settable<std::optional<std::string>> streamingSVGFragment;
    Settable<std::optional<std::string>> streamingHTMLWrapper;

    // The prompt the next recorded entry takes over.
    std::optional<std::string> pendingPrompt;
    // Called with each newly recorded entry; installed by the brain's tools.
    CanvasEntryHook artifactIndexer;
    // Called with each newly recorded entry whose media type is not an image.
    CanvasEntryHook creationsHook;

    // Presented, not dismissed, and something other than blanks on show.
    bool isDisplayingContent() const;
    static bool isNativeWorkspaceMediaType(const std::optional<std::string>& type);

    bool hasPersistence() const { return m_persistence != nullptr; }

    // Records a new artifact: in front of the history, the oldest beyond the
    // cap evicted, its file written and the evicted files deleted, then the
    // indexer and (for media other than images) the creations hook.
    void recordEntry(CanvasHistoryEntry entry);

private:
    using PersistBody = std::function<Expected<void>(const CanvasPersistence&)>;

    void applyContentRule();
    void openDirectory(const std::string& directory, Options options);
    void loadHistory();
    void loadFolders();
    // Removes the entries beyond the cap; returns them oldest first.
    std::vector<CanvasHistoryEntry> capHistory();
    // Every disk change goes through here, after the day's first backup.
    void persist(const PersistBody& body);
    static PersistBody persistInsertedEntry(CanvasHistoryEntry entry, std::vector<CanvasHistoryEntry> evicted);
    void log(std::string_view line) const;

    // Agent whose canvas is on show, the others' saved canvases, and the
    // hash of the last recorded content: memory only.
    std::optional<std::string> m_activeAgentID;
    std::map<std::string, std::pair<std::string, std::string>> m_agentSnapshots;
    std::string m_lastSnapshotHash;
    std::unique_ptr<CanvasPersistence> m_persistence;
    CanvasLog m_log { standardErrorLog() };
};

} // namespace kiv::canvas
